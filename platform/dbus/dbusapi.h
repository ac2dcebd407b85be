/*
 * Declares the table of libdbus entry points the program calls and the two functions that load and
 * return it. A single X-macro list of names, each without the "dbus_" prefix, generates both the
 * struct's fields here and the symbol lookups in dbusapi.cpp. A function added to the list is
 * therefore declared and resolved with no other edit. Because each field keeps the function's own
 * name minus the prefix, a call such as dbus_connection_send(...) becomes
 * dbusapi().connection_send(...) with the same arguments. Every listed name must be declared by
 * dbus/dbus.h, since the field types are taken from those declarations.
 */
#pragma once

// libdbus, opened on first use (a game's first use of location, a window's
// first text input under ibus): runs that never need it do not map it and
// the libraries under it. Code calls it through dbusapi() after
// dbusapi_load succeeded. Main thread.

#include <string>

#include <dbus/dbus.h>

// Each function, without its "dbus_" prefix.
#define VELMORA_DBUS_FUNCTIONS(X)                                                                                      \
    X(bus_add_match)                                                                                                   \
    X(bus_remove_match)                                                                                                \
    X(bus_set_unique_name)                                                                                             \
    X(connection_add_filter)                                                                                           \
    X(connection_close)                                                                                                \
    X(connection_dispatch)                                                                                             \
    X(connection_get_is_connected)                                                                                     \
    X(connection_has_messages_to_send)                                                                                 \
    X(connection_open_private)                                                                                         \
    X(connection_pop_message)                                                                                          \
    X(connection_read_write)                                                                                           \
    X(connection_remove_filter)                                                                                        \
    X(connection_send)                                                                                                 \
    X(connection_send_with_reply)                                                                                      \
    X(connection_set_exit_on_disconnect)                                                                               \
    X(connection_unref)                                                                                                \
    X(error_free)                                                                                                      \
    X(error_init)                                                                                                      \
    X(free)                                                                                                            \
    X(free_string_array)                                                                                               \
    X(get_local_machine_id)                                                                                            \
    X(message_append_args)                                                                                             \
    X(message_get_args)                                                                                                \
    X(message_get_error_name)                                                                                          \
    X(message_get_path)                                                                                                \
    X(message_get_type)                                                                                                \
    X(message_has_path)                                                                                                \
    X(message_is_signal)                                                                                               \
    X(message_iter_append_basic)                                                                                       \
    X(message_iter_close_container)                                                                                    \
    X(message_iter_get_arg_type)                                                                                       \
    X(message_iter_get_basic)                                                                                          \
    X(message_iter_init)                                                                                               \
    X(message_iter_init_append)                                                                                        \
    X(message_iter_next)                                                                                               \
    X(message_iter_open_container)                                                                                     \
    X(message_iter_recurse)                                                                                            \
    X(message_new_method_call)                                                                                         \
    X(message_set_no_reply)                                                                                            \
    X(message_unref)                                                                                                   \
    X(pending_call_cancel)                                                                                             \
    X(pending_call_get_completed)                                                                                      \
    X(pending_call_steal_reply)                                                                                        \
    X(pending_call_unref)

// A plain aggregate holding one pointer per listed function, each null by default, so callers must
// see dbusapi_load return true before calling through it. The table is handed out by const
// reference, so callers read the pointers but cannot replace them.
struct DBusApi
{
// Pastes the prefix back on to find the declaration: for bus_add_match the field has type
// decltype(&::dbus_bus_add_match), so each pointer has exactly the signature dbus/dbus.h gives it,
// and a name that header lacks stops the build instead of failing at load.
#define VELMORA_DBUS_POINTER(name) decltype(&::dbus_##name) name = nullptr;
    // Expands to one field per listed name, in list order, which is also the order dbusapi_load
    // resolves them in. Because resolving stops at the first failure, the error names the earliest
    // missing function in this list and says nothing of later ones. Removing a name removes its
    // field, so any caller still using it no longer compiles.
    VELMORA_DBUS_FUNCTIONS(VELMORA_DBUS_POINTER)
#undef VELMORA_DBUS_POINTER
};

// Loads the library and its functions once; false, with a message naming
// what is missing, when libdbus cannot be used.
bool dbusapi_load(std::string* error);
// The functions; only after dbusapi_load succeeded.
const DBusApi& dbusapi();
