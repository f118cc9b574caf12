#pragma once

#include <QList>
#include <QWidget>

namespace tindrel {

// The live level bars: the last `barCount` levels (0…1), 1.5 points apart, vertically centred.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(int barCount = 96, QWidget *parent = nullptr);

    void setLevels(const QList<double> &levels);
    const QList<double> &levels() const { return m_levels; }

    struct Bar {
        double width;
        double height;
    };
    // The geometry the view draws for the given levels in a width × height area.
    static QList<Bar> bars(const QList<double> &levels, int barCount, double width, double height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_barCount;
    QList<double> m_levels;
};

} // namespace tindrel
