#pragma once

#include <QWidget>

namespace tindrel {

// A short state word in a capsule: semibold small text in the tint on the tint at low opacity.
class SorvelMacInfoPill : public QWidget {
    Q_OBJECT
public:
    SorvelMacInfoPill(const QString &title, const QColor &tint, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setTint(const QColor &tint);
    QString title() const { return m_title; }
    QColor tint() const { return m_tint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QColor m_tint;
};

} // namespace tindrel
