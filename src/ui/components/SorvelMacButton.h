#pragma once

#include <QPushButton>
#include <QTimer>

namespace tindrel {

// An ordinary button drawn in one of the shared styles:
// - primary: white semibold label on a diagonal accent gradient; pressed at 0.82 opacity, scaled to 0.985;
// - secondary: medium label on a light surface with a 1-point border; pressed surface at 0.82 opacity;
// - danger: white semibold label on red; pressed surface at 0.82 opacity;
// - link: a plain text button in the accent colour (mail links, footers).
class SorvelMacButton : public QPushButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary, danger, link };

    SorvelMacButton(Style style, const QString &text, QWidget *parent = nullptr);

    Style buttonStyle() const { return m_style; }
    // A selection shown by style (the range buttons).
    void setButtonStyle(Style style);
    // The leading symbol, tinted in the label's colour; empty for none.
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    // A picture drawn as is before the label (the provider mark), replacing the symbol.
    void setLeadingPixmap(const QPixmap &pixmap);
    // A small spinning indicator before the label.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Stretch to the width of the layout cell.
    void setFullWidth(bool fullWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QColor labelColor() const;
    int leadingWidth() const;

    Style m_style;
    QString m_symbol;
    QPixmap m_leadingPixmap;
    bool m_busy = false;
    int m_spinnerAngle = 0;
    QTimer m_spinnerTimer;
};

} // namespace tindrel
