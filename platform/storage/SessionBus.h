#pragma once

// True when a desktop session bus can be reached: named in DBUS_SESSION_BUS_ADDRESS, or the
// user's bus in the runtime folder. Without one GLib and libdbus would try to start a bus for
// an X display. Not part of the kit's interface.
bool session_bus_present();
