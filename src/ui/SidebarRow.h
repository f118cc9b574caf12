#pragma once

#include <QAbstractButton>

namespace tindrel {

// One navigation row of the sidebar: the symbol in a 16-point column, the title, and a
// highlight when selected.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString &title, const QString &systemImage, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString systemImage() const { return m_systemImage; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_systemImage;
    bool m_selected = false;
    bool m_hovered = false;
};

} // namespace tindrel
