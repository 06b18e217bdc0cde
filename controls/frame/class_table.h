#pragma once

#include <quorvel/guid.h>

#include <QString>

#include <span>
#include <vector>

namespace quorvel::frame {

// The fixed registration row of one class: what hosts and the registration rely on.
struct ClassRow {
    const char *name;  // "CtlLCD"; the programmatic name is "Lumiq." + name
    Guid classId;
    Guid dispatchIid;
    Guid eventIid;
    std::vector<Guid> earlierDispatchIids;  // answered with the current interface
    std::vector<Guid> earlierEventIids;
    uint32_t miscStatus;
    int toolboxPicture;
    int widthTwips;
    int heightTwips;

    QString progId() const;
};

constexpr uint32_t kMiscInvisibleAtRuntime = 0x400;
constexpr uint32_t kMiscSimpleFrame = 0x10000;

inline const char *kTypeLibraryName = "Lumiq";
Guid TypeLibraryId();
constexpr int kTypeLibraryMajor = 1;
constexpr int kTypeLibraryMinor = 1;

// The nine classes in their registration order.
std::span<const ClassRow> ClassTable();
const ClassRow *FindClassByName(const QString &nameOrProgId);  // either "CtlLCD" or "Lumiq.CtlLCD", any case
const ClassRow *FindClassById(const Guid &classId);

}  // namespace quorvel::frame
