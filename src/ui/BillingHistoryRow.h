#pragma once

#include <QString>

#include <functional>

namespace tindrel {

// One line of the billing page's history card: what it is, and the one action it offers.
struct BillingHistoryRow {
    QString title;
    QString subtitle;
    QString actionTitle;
    bool isDisabled = false;
    std::function<void()> action;
};

} // namespace tindrel
