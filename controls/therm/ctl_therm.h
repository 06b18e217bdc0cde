#pragma once

#include <frame/control.h>
#include <frame/elements/label_element.h>
#include <frame/elements/shape_element.h>

#include <QImage>

namespace quorvel::therm {

// A thermometer: a red column over a printed scale and the reading in whole degrees below.
// The same implementation answers to two class identities (CtlTherm and CtlNetClient).
class CtlTherm : public frame::Control {
public:
    static constexpr DispId kMinId = 0x68030000;
    static constexpr DispId kMaxId = 0x68030001;
    static constexpr DispId kValueId = 0x68030002;
    static constexpr DispId kCaptionId = 0x68030003;

    CtlTherm(const frame::ClassRow &row, IHostSite *site);

protected:
    void ReadProperties(frame::PropertyReader &reader) override;
    void WriteProperties(frame::PropertyWriter &writer) override;
    // Only draws the surface's own scale picture under the elements; the control keeps no
    // paint logic of its own.
    void Paint(QPainter &painter) override;

private:
    void BindMembers();
    void ShowValue();

    float value_ = 0;
    float max_ = 0;
    float min_ = 0;
    QString caption_;

    QImage scale_;
    frame::ShapeElement *shape1_ = nullptr;
    frame::LabelElement *label1_ = nullptr;
};

// The second identity: a class name of its own, nothing else.
using CtlNetClient = CtlTherm;

}  // namespace quorvel::therm
