// A stand-in for the desktop portal's screenshot interface, for tests:
//   helper portal PNG LOG [RESPONSE [VERSION [TARGETS [FOLDER]]]]
// owns org.freedesktop.portal.Desktop on the session bus and answers every
// Screenshot call with RESPONSE (0 success, 1 denied, 2 cancelled, 9 never) and, on
// success, the URI of a fresh copy of PNG in FOLDER (default $TMPDIR); each call's options are
// appended to LOG as "interactive=I modal=M target=T file=PATH", and a
// Close of a request object as "close=PATH".
#pragma once

int RunPortalStandIn(int argc, char** argv);
