/*
 * Declares the settings widget, which reaches its state and actions through the SettingsViewModel
 * held in m_model and keeps raw pointers to the controls that the card-building methods create and
 * the refresh methods read. The constructor takes the same state and dependencies as the
 * SettingsViewModel constructor, plus the optional subscription page factory kept in
 * m_subscriptionFactory. The subscription page and the two modal backdrops are held through
 * QPointer, so their accessors return null once those widgets are destroyed. Each control pointer
 * starts as null until it is assigned.
 */
#pragma once

#include "ui/SettingsViewModel.h"
#include "ui/components/SorvelMacModalBackdrop.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class QStackedWidget;

namespace tindrel {

class SorvelMacButton;
class SorvelMacInfoPill;
class ToggleSwitch;

// The settings workspace: one scrolling column of cards (preferences, language, history,
// transcription, retention, display, subscription, account, danger zone) and the version
// footer; the restart prompt and the deletion confirmation as modal cards over the window.
// The subscription page, when opened, replaces the whole column.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the subscription page with its back action; null leaves the column in place.
    using SubscriptionPageFactory = std::function<QWidget *(std::function<void()> onBack, QWidget *parent)>;

    SettingsScreen(AppState &state, SettingsViewModel::Dependencies dependencies,
                   SubscriptionPageFactory subscriptionPage = {}, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    // Dereferences m_model without a check, so the model must exist for as long as the screen
    // does.
    SettingsViewModel &viewModel() const { return *m_model; }
    SorvelMacModalBackdrop *restartPrompt() const { return m_restartPrompt; }
    SorvelMacModalBackdrop *deleteConfirmation() const { return m_deleteConfirmation; }
    // Null when no page has been created or after the page widget has been destroyed.
    QWidget *subscriptionPage() const { return m_subscriptionPage; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildPage();
    QWidget *generalCard();
    QWidget *languageCard();
    QWidget *historyCard();
    QWidget *transcriptionCard();
    QWidget *retentionCard();
    QWidget *displayCard();
    QWidget *subscriptionCard();
    QWidget *accountCard();
    QWidget *dangerCard();
    QWidget *footerCard();
    void refresh();
    void refreshPreferences();
    void refreshRetention();
    void refreshOverlays();
    void refreshSubscriptionPage();

    SettingsViewModel *m_model;
    SubscriptionPageFactory m_subscriptionFactory;
    bool m_loadedOnce = false;
    // Shows one child at a time, which lets the subscription page take the place of the whole
    // column.
    QStackedWidget *m_stack = nullptr;
    // A QPointer resets itself to null when its widget is deleted, so a page or backdrop that has
    // closed and been deleted is never left dangling.
    QPointer<QWidget> m_subscriptionPage;
    QPointer<SorvelMacModalBackdrop> m_restartPrompt;
    QPointer<SorvelMacModalBackdrop> m_deleteConfirmation;

    SorvelMacInfoPill *m_signedInPill = nullptr;
    ToggleSwitch *m_autoPaste = nullptr;
    ToggleSwitch *m_alwaysOnTop = nullptr;
    QComboBox *m_language = nullptr;
    QLabel *m_pageSizeValue = nullptr;
    QSpinBox *m_pageSize = nullptr;
    QLabel *m_pageSizeLabel = nullptr;
    QLabel *m_historyFontValue = nullptr;
    QSlider *m_historyFont = nullptr;
    QLabel *m_historySample = nullptr;
    QComboBox *m_mode = nullptr;
    QLabel *m_transcriptFontValue = nullptr;
    QSlider *m_transcriptFont = nullptr;
    QLabel *m_transcriptSample = nullptr;
    QWidget *m_retentionLoading = nullptr;
    QLabel *m_retentionNeedsAuth = nullptr;
    QWidget *m_retentionForm = nullptr;
    QLabel *m_audioLabel = nullptr;
    QSpinBox *m_audioDays = nullptr;
    QLabel *m_audioRange = nullptr;
    QLabel *m_textLabel = nullptr;
    QSpinBox *m_textDays = nullptr;
    QLabel *m_textRange = nullptr;
    SorvelMacButton *m_retentionSave = nullptr;
    QLabel *m_retentionSuccess = nullptr;
    QLabel *m_retentionError = nullptr;
    ToggleSwitch *m_showDeleted = nullptr;
    QWidget *m_signedInRow = nullptr;
    QLabel *m_userEmail = nullptr;
    QLabel *m_notSignedIn = nullptr;
    QLabel *m_deleteError = nullptr;
    SorvelMacButton *m_deleteButton = nullptr;
};

} // namespace tindrel
