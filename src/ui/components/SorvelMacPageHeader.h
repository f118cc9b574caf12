#pragma once

#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace tindrel {

// Top of every workspace: the title (large, semibold) above the subtitle on the left, the
// trailing content (pills, buttons) on the right, aligned at the top, 16 points apart.
class SorvelMacPageHeader : public QWidget {
    Q_OBJECT
public:
    SorvelMacPageHeader(const QString &title, const QString &subtitle, QWidget *trailing = nullptr,
                        QWidget *parent = nullptr);

    QString title() const;
    void setTrailing(QWidget *trailing);

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QHBoxLayout *m_layout;
};

} // namespace tindrel
