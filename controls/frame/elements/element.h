#pragma once

#include <quorvel/errors.h>

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>

namespace quorvel::frame {

// A child element of a control: a named (and possibly indexed) part placed and
// sized in twips. Geometry lands on whole pixels and reads back as pixels x 15,
// as the platform's elements do.
class Element {
public:
    Element(QString name, int index);
    virtual ~Element();
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;

    const QString &Name() const { return name_; }
    int Index() const { return index_; }
    QString FullName() const;  // "Label1", "Image2(3)"

    virtual void Move(double left, double top, double width, double height);
    void SetLeft(double twips);
    void SetTop(double twips);
    void SetWidth(double twips);
    void SetHeight(double twips);
    int32_t Left() const;
    int32_t Top() const;
    int32_t Width() const;
    int32_t Height() const;

    void SetVisible(bool visible);
    bool Visible() const;
    void BringToFront();
    void SendToBack();

    QWidget *Widget() const { return widget_; }
    virtual QJsonObject Describe() const;

protected:
    virtual const char *Kind() const = 0;
    void SetWidget(QWidget *w) { widget_ = w; }

private:
    QString name_;
    int index_;
    QPointer<QWidget> widget_;
};

// Elements sharing one name, reached by index, like Image2(0)..Image2(4).
// Holds no ownership: the control owns every element.
template <typename E>
class ElementArray {
public:
    void Put(int index, E *element) { items_[index] = element; }
    E &operator()(int index) const {
        auto it = items_.find(index);
        if (it == items_.end())
            throw RuntimeError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
        return *it->second;
    }
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::map<int, E *> items_;
};

QString OleColorText(uint32_t ole);  // "0x00BBGGRR" for descriptions

}  // namespace quorvel::frame
