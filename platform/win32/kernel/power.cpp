// The computer's sleep, through the login manager's Suspend and Hibernate methods on the system
// bus (the same request a desktop's own sleep menu makes).

#include "platform/win32/PowrProf.h"
#include "platform/win32/WinKernel.h"

// After our own types: the bus's header defines TRUE and FALSE as macros of the same values.
#include <dbus/dbus.h>

BOOL SetSuspendState(BOOL hibernate, BOOL /*force*/, BOOL /*disableWakeEvent*/)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection: the program keeps no bus open for a request made once in a while.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!bus) {
        dbus_error_free(&error);
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", hibernate ? "Hibernate" : "Suspend");
    BOOL ok = FALSE;
    if (call) {
        // Not interactive: the program asks no password of its own.
        dbus_bool_t interactive = FALSE;
        dbus_message_append_args(call, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 5000, &error);
        ok = reply != nullptr;
        if (reply) dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    if (!ok) SetLastError(ERROR_ACCESS_DENIED);
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return ok;
}
