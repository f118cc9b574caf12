#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace tindrel {

// Heading of a section: the eyebrow in upper case (small, semibold), the title and, when
// present, a detail line; stacked leading, 4 points apart. Texts are shown as given.
class SorvelMacSectionLabel : public QWidget {
    Q_OBJECT
public:
    SorvelMacSectionLabel(const QString &eyebrow, const QString &title, std::optional<QString> detail = std::nullopt,
                          QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setDetail(std::optional<QString> detail);
    QString title() const;
    QString detail() const;

private:
    QLabel *m_eyebrow;
    QLabel *m_title;
    QLabel *m_detail;
};

} // namespace tindrel
