#pragma once

#include "ui/components/SorvelMacCard.h"

class QLabel;

namespace tindrel {

// One statistic: a 34-point rounded tile in the tint showing the symbol in white, beside the
// title, the value (large, semibold) and the subtitle; 14 points between tile and text, 18
// points of inner margin.
class SorvelMacMetricCard : public SorvelMacCard {
    Q_OBJECT
public:
    SorvelMacMetricCard(const QString &title, const QString &value, const QString &subtitle, const QString &systemImage,
                        const QColor &tint, QWidget *parent = nullptr);

    void setValue(const QString &value);
    void setSubtitle(const QString &subtitle);
    QString value() const;

private:
    QLabel *m_value;
    QLabel *m_subtitle;
};

} // namespace tindrel
