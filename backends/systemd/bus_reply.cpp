/*
 * Takes sd-bus replies apart into plain C++ values. The readers move the message's own read
 * position forward, so a reply is read from the start of its body, and a container that was
 * entered has to be left before what follows it can be read. Strings that sd-bus hands out point
 * into the message: the readers that fill a std::string copy them, while the record callback gets
 * the bare pointers. A negative result from sd-bus is passed up as it came.
 */
#include "backends/systemd/bus_reply.h"

#include "backends/systemd/bus_error.h"

#include <systemd/sd-bus.h>

#include <cerrno>

namespace win32::systemd {
namespace {

// A std::string cannot be built from a null pointer, so null becomes the empty string.
std::string text(const char* value) {
    return value ? value : "";
}

// Reads all of an "as" container at the reply's current position.
int readStrings(sd_bus_message* reply, std::vector<std::string>& values) {
    int r = sd_bus_message_enter_container(reply, 'a', "s");
    if (r < 0)
        return r;
    const char* value = nullptr;
    // A positive result is a string read, 0 the end of the array and a negative one a failure, so
    // the last r tells the two ways out of the loop apart.
    while ((r = sd_bus_message_read_basic(reply, 's', &value)) > 0)
        values.emplace_back(text(value));
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(reply);
}

} // namespace

int readUnitRecords(sd_bus_message* reply, const std::function<void(const UnitFields&)>& each) {
    int r = sd_bus_message_enter_container(reply, 'a', "(ssssssouso)");
    if (r < 0)
        return r;
    // Field by field: sd_bus_message_read() would read the record's signature anew for each one.
    while ((r = sd_bus_message_enter_container(reply, 'r', "ssssssouso")) > 0) {
        UnitFields unit{};
        const char *subState, *following, *jobPath;
        // Must follow the signature ssssssouso type by type. subState, following and jobPath are
        // read just to move past them.
        const struct {
            char type;
            void* value;
        } fields[] = {{'s', &unit.name},   {'s', &unit.description}, {'s', &unit.loadState}, {'s', &unit.activeState},
                      {'s', &subState},    {'s', &following},        {'o', &unit.path},      {'u', &unit.jobId},
                      {'s', &unit.jobType}, {'o', &jobPath}};
        // A 0 here means that the record ended before its ten fields did; returned as it is, it
        // would pass for success, hence -EBADMSG.
        for (const auto& field : fields)
            if ((r = sd_bus_message_read_basic(reply, field.type, field.value)) <= 0)
                return r < 0 ? r : -EBADMSG;
        if ((r = sd_bus_message_exit_container(reply)) < 0)
            return r;
        each(unit);
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(reply);
}

int readUnitRecords(sd_bus_message* reply, std::vector<UnitRecord>& units) {
    return readUnitRecords(reply, [&](const UnitFields& unit) {
        units.push_back({text(unit.name), text(unit.description), text(unit.loadState), text(unit.activeState),
                         text(unit.path), unit.jobId, text(unit.jobType)});
    });
}

int readStringProperty(sd_bus_message* reply, std::string& value) {
    const char* read = nullptr;
    const int r = sd_bus_message_read(reply, "v", "s", &read);
    if (r >= 0)
        value = text(read);
    return r;
}

int readStringsProperty(sd_bus_message* reply, std::vector<std::string>& values) {
    int r = sd_bus_message_enter_container(reply, 'v', "as");
    if (r < 0)
        return r;
    r = readStrings(reply, values);
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(reply);
}

int readBoolProperty(sd_bus_message* reply, bool& value) {
    // sd-bus stores a 'b' through an int pointer; a bool would be too small for it.
    int read = 0;
    const int r = sd_bus_message_read(reply, "v", "b", &read);
    if (r >= 0)
        value = read != 0;
    return r;
}

int readStringPairProperty(sd_bus_message* reply, std::string& first, std::string& second) {
    const char *a = nullptr, *b = nullptr;
    const int r = sd_bus_message_read(reply, "v", "(ss)", &a, &b);
    if (r >= 0) {
        first = text(a);
        second = text(b);
    }
    return r;
}

int readObjectPath(sd_bus_message* reply, std::string& path) {
    const char* read = nullptr;
    const int r = sd_bus_message_read(reply, "o", &read);
    if (r >= 0)
        path = text(read);
    return r;
}

Outcome unexpectedReply(const char* member) {
    return Outcome::failure(ERROR_GEN_FAILURE, reason(std::string("Unexpected reply to ") + member));
}

} // namespace win32::systemd
