/*
 * Declares a label child whose colours and opacity are kept as fields and pushed to the QLabel
 * together, while the caption and font live only in the QLabel. Getters return the stored colour
 * values unchanged.
 */
#pragma once

#include "element.h"

#include <QFont>

class QLabel;

namespace quorvel::frame {

class LabelElement : public Element {
public:
    // The numbers are explicit, so casting to or from int gives these exact values.
    enum class Align { Left = 0, Right = 1, Center = 2 };

    LabelElement(QWidget *parent, QString name, int index = -1);

    void SetCaption(const QString &caption);
    QString Caption() const;
    void SetForeColor(uint32_t ole);
    void SetBackColor(uint32_t ole);
    void SetOpaque(bool opaque);  // a transparent label lets what lies under it show through
    void SetAlignment(Align align);
    void SetFont(const QFont &font);
    uint32_t ForeColor() const { return fore_; }
    uint32_t BackColor() const { return back_; }
    bool Opaque() const { return opaque_; }

    QJsonObject Describe() const override;

protected:
    const char *Kind() const override { return "Label"; }

private:
    void ApplyColours();
    // Created by the constructor as a child of the parent widget, not as a child of this object.
    QLabel *label_;
    uint32_t fore_ = 0x80000012;
    uint32_t back_ = 0x8000000F;
    bool opaque_ = true;
    Align align_ = Align::Left;
};

using LabelArray = ElementArray<LabelElement>;

}  // namespace quorvel::frame
