/* Included before every source that uses ONNX Runtime's headers: on Windows they expect the
   Microsoft compiler's annotation macro and calling-convention keyword, which mingw lacks. */
#pragma once
#ifndef _Return_type_success_
#define _Return_type_success_(expression)
#endif
#ifndef _stdcall
#define _stdcall __stdcall
#endif
