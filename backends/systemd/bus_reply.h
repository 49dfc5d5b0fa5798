// Reading systemd's replies: property values and the unit records of the ListUnits* calls.
// Each reader returns a negative errno when the reply does not have the expected shape.
#pragma once

#include "winapi/backend/manager.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sd_bus_message;

namespace win32::systemd {

// One record of ListUnitsByPatterns / ListUnitsByNames.
struct UnitRecord {
    std::string name;
    std::string description;
    std::string loadState;
    std::string activeState;
    std::string path;  // the unit's object
    std::uint32_t jobId = 0;  // 0: no job
    std::string jobType;
};

int readUnitRecords(sd_bus_message* reply, std::vector<UnitRecord>& units);

// The same records one at a time, their texts valid only during the call: for a long listing
// that keeps only a little of each.
struct UnitFields {
    const char* name;
    const char* description;
    const char* loadState;
    const char* activeState;
    const char* path;
    std::uint32_t jobId;
    const char* jobType;
};
int readUnitRecords(sd_bus_message* reply, const std::function<void(const UnitFields&)>& each);

// The value of a Properties.Get reply.
int readStringProperty(sd_bus_message* reply, std::string& value);
// Appends the strings of an "as" property to `values`.
int readStringsProperty(sd_bus_message* reply, std::vector<std::string>& values);
int readBoolProperty(sd_bus_message* reply, bool& value);
// A (ss) property such as LoadError: an error name and its message.
int readStringPairProperty(sd_bus_message* reply, std::string& first, std::string& second);

// The object path of a reply with a single "o" (LoadUnit, StartUnit, ...).
int readObjectPath(sd_bus_message* reply, std::string& path);

// The failure for a reply of another shape than `member` has.
Outcome unexpectedReply(const char* member);

} // namespace win32::systemd
