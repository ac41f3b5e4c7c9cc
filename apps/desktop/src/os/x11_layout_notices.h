#pragma once
/* X11 only: XKB's notices that the keyboard layout changed. In C, because the XKB header of
   xcb uses a C++ keyword as a field name. */

#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Asks the server for XKB's notices of a new keyboard and of changed key symbols on the core
   keyboard. Returns the event code they arrive with, or 0 when the server has no XKB. */
int veilcaster_x11_watch_layout(xcb_connection_t* connection);

/* 1 when `event` is one of those notices, given the code the watch returned. */
int veilcaster_x11_is_layout_notice(const xcb_generic_event_t* event, int notice_code);

#ifdef __cplusplus
}
#endif
