/*
 * Declares the panel gauge control: the dispatch ids hosts call it by, the lifecycle and paint
 * hooks it overrides from Control, and the state those hooks share. The needle numbers, captions
 * and picture number are the persisted properties. The pivot and the element pointers are set up
 * at run time.
 */
#pragma once

#include "needle_math.h"

#include <frame/control.h>
#include <frame/elements/label_element.h>
#include <frame/elements/line_element.h>

#include <QImage>

namespace quorvel::gauge {

// A panel meter: a needle over a three-zone dial face, with a caption and a unit text.
class CtlAngular2_ : public frame::Control {
public:
    // The ids run down from Ang2 to Value. These same constants fill the member table and key
    // every BindGet and BindPut.
    static constexpr DispId kAng2Id = 0x68030000;
    static constexpr DispId kAng1Id = 0x68030001;
    static constexpr DispId kAngPicId = 0x68030002;
    static constexpr DispId kCaption2Id = 0x68030003;
    static constexpr DispId kCaptionId = 0x68030004;
    static constexpr DispId kAlarmHighId = 0x68030005;
    static constexpr DispId kAlarmLowId = 0x68030006;
    static constexpr DispId kMinId = 0x68030007;
    static constexpr DispId kMaxId = 0x68030008;
    static constexpr DispId kValueId = 0x68030009;

    CtlAngular2_(const frame::ClassRow &row, IHostSite *site);

protected:
    void Initialize() override;
    void InitProperties() override;
    void ReadProperties(frame::PropertyReader &reader) override;
    void WriteProperties(frame::PropertyWriter &writer) override;
    void Paint(QPainter &painter) override;

private:
    void BindMembers();
    void BindNeedleNumber(DispId id, float &field, const char *announcedAs);
    void UpdateNeedle();
    void ShowFace();
    Zones CurrentZones() const;

    // The pivot is in twips and stored as int16_t because NeedlePoint takes the pivot as int16_t.
    int16_t pivotX_ = 0;
    int16_t pivotY_ = 0;
    float ang1_ = 0;
    float ang2_ = 0;
    float value_ = 0;
    float max_ = 0;
    float min_ = 0;
    float alarmHigh_ = 0;
    float alarmLow_ = 0;
    QString caption_;
    QString caption2_;
    int16_t angPic_ = 0;

    // These elements are created in the constructor and used by every update that follows.
    QImage face_;
    frame::LineElement *line1_ = nullptr;
    frame::LabelElement *label2_ = nullptr;
    frame::LineElement *line2_ = nullptr;
    frame::LabelElement *label1_ = nullptr;
};

}  // namespace quorvel::gauge
