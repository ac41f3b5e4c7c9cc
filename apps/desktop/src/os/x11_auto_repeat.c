/*
 * Agrees on XKB with the server, which must precede other XKB requests, then turns on one flag for
 * this connection alone. Both steps block until the server replies.
 */
#include "os/x11_auto_repeat.h"

#include <stdlib.h>
#include <xcb/xkb.h>

int veilcaster_x11_detectable_auto_repeat(xcb_connection_t* connection) {
  xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0),
                                                                   NULL);
  const int supported = use != NULL && use->supported;
  free(use);
  if (!supported) return 0;
  xcb_xkb_per_client_flags_reply_t* flags = xcb_xkb_per_client_flags_reply(
      connection,
      xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
      NULL);
  /* The reply carries the flags now in force, so this tests the outcome, not merely that the
     request went through. */
  const int set = flags != NULL && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT) != 0;
  free(flags);
  return set;
}
