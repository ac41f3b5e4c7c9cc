#pragma once
/* X11 only. Written in C: the XKB header of xcb uses "explicit" as a field name. */

#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Asks the server to report a held key as repeated presses without releases in between.
   Returns 0 when the server does not support it. */
int veilcaster_x11_detectable_auto_repeat(xcb_connection_t* connection);

#ifdef __cplusplus
}
#endif
