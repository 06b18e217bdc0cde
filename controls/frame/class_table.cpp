/*
 * Keeps the fixed table of the library's control classes, each row holding a class name, several
 * identifiers and numeric fields, and answers lookups on it by name, prog ID or class identifier.
 * The rows are built once in a function-local static and never change, so the pointers and span
 * handed out stay valid for the life of the program. Lookups are linear scans in table order that
 * return the first matching row, or null when none matches.
 */
#include "class_table.h"

namespace quorvel::frame {

namespace {
// Keeps the rows readable by turning each braced GUID literal into a Guid through
// Guid::fromLiteral.
Guid G(const char *text) { return Guid::fromLiteral(text); }

const std::vector<ClassRow> &Rows() {
    static const std::vector<ClassRow> rows = {
        {"CtlAngular2_", G("{9F45D9DB-6F1A-417F-AADD-373A6F68250C}"), G("{4C452307-B0EF-4DF0-B667-13D467F4E5D1}"),
         G("{6E9A57FC-C129-45ED-BAE5-3A4B5C7A6D64}"), {}, {}, 0x30191, 30008, 1995, 1200},
        {"CtlComm", G("{846DC0C3-E343-429A-BBCE-795C4BA39380}"), G("{2E39F398-FF71-41E1-BD36-D588459BEF5F}"),
         G("{D36C35FB-7F89-45AC-894B-4B8A1DD9CCA9}"), {G("{09EF1EBB-EE8D-4B33-9CFA-241D26ED3858}")},
         {G("{AA1F9E17-7641-4062-BE67-766EFA558BA5}")}, 0x20591, 30007, 630, 630},
        {"CtlLCD", G("{53F6EEAA-3A6F-4936-9166-501423998CDA}"), G("{C38BF8DF-3A61-40BC-AE75-C7C20D48A72A}"),
         G("{712DC143-A415-4A00-ADED-0C5B23D6F731}"), {}, {}, 0x20191, 30006, 1500, 555},
        {"CtlLCD2_", G("{8A23ADDF-60CA-48BB-BB21-8A320CFB0E05}"), G("{5AD89F8B-ACD5-42C4-9014-B5A7D04738E7}"),
         G("{5B3D8454-039B-44E4-8476-E1D72C232C9B}"), {}, {}, 0x20191, 30005, 1500, 555},
        {"CtlPercent", G("{57C54589-9005-4371-A4E6-F26E0A5CF196}"), G("{553200B9-D840-4258-B9B8-7D17361E9075}"),
         G("{1383D251-D8A6-420A-A6E1-4210C518361D}"), {}, {}, 0x20191, 30004, 1500, 555},
        {"CtlNet", G("{806841D6-2C00-4FD4-B4AA-0E8BFF21AB58}"), G("{934AA8B8-90B7-4350-A847-3524EDA22717}"),
         G("{9108DA66-7B33-4FC1-AAE1-F3F8CDDA721C}"), {}, {}, 0x20191, 30003, 525, 525},
        {"CtlNetClient", G("{58695CD2-C37C-4BD5-B01C-E7EC254F7D15}"), G("{E04716E7-9416-48EB-883F-7B3118C47614}"),
         G("{CC567460-1CEB-474B-BC3C-19D7A01AC9C7}"), {}, {}, 0x20191, 30002, 570, 3150},
        {"CtlTherm", G("{C986BCA2-A518-46E3-B427-96B7AF8BE673}"), G("{5B3CD5CA-6773-4C9D-8516-81B3D53B7FB5}"),
         G("{4E80C309-2850-45A4-87EF-E25502F0DC1F}"), {}, {}, 0x20191, 30001, 570, 3150},
        {"CtlPlot2_", G("{F5ECE307-E3FF-4FF6-A627-7991BACFE9F8}"), G("{E0FB1ADA-11D1-407C-8192-1B77D4C8A916}"),
         G("{87641C74-68CA-4082-992C-ED3E86AB0C72}"), {}, {}, 0x20191, 30000, 5150, 3000},
    };
    return rows;
}
}  // namespace

// The prog ID is the type library name, a full stop and the class name, for example
// kTypeLibraryName followed by .CtlComm.
QString ClassRow::progId() const { return QStringLiteral("%1.%2").arg(QLatin1String(kTypeLibraryName), QLatin1String(name)); }

Guid TypeLibraryId() { return Guid::fromLiteral("{1FC4B346-8C7B-4E27-9B13-6A4DFCEE2FE1}"); }

// The span views the static vector directly, so it stays valid for as long as the vector does.
std::span<const ClassRow> ClassTable() { return Rows(); }

const ClassRow *FindClassByName(const QString &nameOrProgId) {
    for (const ClassRow &row : Rows()) {
        // Both comparisons ignore case, so ctlcomm, CtlComm and the prog ID in any letter case all
        // find the same row.
        if (nameOrProgId.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0 ||
            nameOrProgId.compare(row.progId(), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

const ClassRow *FindClassById(const Guid &classId) {
    // Only each row's classId field is compared; the other identifiers in a row are not searched.
    for (const ClassRow &row : Rows())
        if (row.classId == classId) return &row;
    return nullptr;
}

}  // namespace quorvel::frame
