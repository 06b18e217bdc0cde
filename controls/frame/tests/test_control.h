#pragma once

// A small control with one member of every shape the real controls use, so the
// frame can be tested before any real control exists.

#include <frame/control.h>
#include <frame/elements/image_element.h>
#include <frame/elements/label_element.h>
#include <frame/elements/timer_element.h>

#include <string>
#include <vector>

namespace quorvel::frame::testing {

constexpr DispId kValue = 0x68030000;
constexpr DispId kMax = 0x68030001;
constexpr DispId kTheData = 0x68030002;
constexpr DispId kCaption = 0x68030003;
constexpr DispId kTwice = 0x60030004;
constexpr DispId kDivide = 0x60030005;
constexpr DispId kAsk = 0x60030006;
constexpr DispId kQuestion = 1;

const ClassRow &TestRow();

class CtlTest : public Control {
public:
    CtlTest(const ClassRow &row, IHostSite *site);
    ~CtlTest() override;

    static std::vector<std::string> &Log();
    QImage LibraryPicture(int number) const { return LoadLibraryPicture(number); }  // life-cycle hooks in the order they ran
    int redraws = 0;
    ImageElement *image1 = nullptr;
    LabelElement *label1 = nullptr;
    TimerElement *timer1 = nullptr;

protected:
    void Initialize() override;
    void InitProperties() override;
    void ReadProperties(PropertyReader &in) override;
    void WriteProperties(PropertyWriter &out) override;
    void Resize() override;
    void Terminate() override;

private:
    float value_ = 0;
    float max_ = 0;
    Variant theData_ = Variant::I2(0);
    QString caption_;
};

}  // namespace quorvel::frame::testing
