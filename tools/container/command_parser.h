#pragma once

#include <quorvel/com.h>

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace quorvel::container {

enum class CommandKind {
    None,  // blank line or comment
    Load,
    LoadRegistered,
    Register,
    Unregister,
    Create,
    Release,
    Mode,
    Put,
    Get,
    Call,
    Answer,
    Save,
    Resize,
    Extent,
    Elements,
    Render,
    Wait,
    Quit,
};

// A member named by name or by dispatch id ("Value" or "0x68030000").
struct MemberRef {
    QString name;
    std::optional<DispId> id;
};

struct Command {
    CommandKind kind = CommandKind::None;
    QString text;       // path, programmatic name, event name
    QString fromFile;   // create ... from <file>
    MemberRef member;
    std::vector<Variant> values;
    bool userMode = false;
    int first = 0;      // resize width, wait milliseconds, answer argument index
    int second = 0;     // resize height
};

struct ParsedCommand {
    bool ok = false;
    Command command;
    QString error;  // what is wrong and the accepted form
};

// One line of a container script. Pure: no I/O, no state.
ParsedCommand ParseCommand(QStringView line);

// The command list for --help and error messages.
QString CommandSummary();

}  // namespace quorvel::container
