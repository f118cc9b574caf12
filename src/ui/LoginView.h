#pragma once

#include "ui/LoginViewModel.h"
#include "ui/SupportMail.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tindrel {

class SorvelMacButton;

// The window's content while nobody is signed in: a marketing panel beside the sign-in card
// (status panel, e-mail and password, the sign-in and Google buttons, mail links).
class LoginView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 420;

    LoginView(LoginViewModel::Dependencies dependencies, LoginViewModel::SignedIn onSignedIn, UrlOpener openUrl,
              QWidget *parent = nullptr);

    LoginViewModel &viewModel() const { return *m_model; }

private:
    QWidget *buildMarketingPanel();
    QWidget *buildSignInCard();
    void refresh();

    LoginViewModel *m_model;
    UrlOpener m_openUrl;
    QWidget *m_statusPanel = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusDetail = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    SorvelMacButton *m_signIn = nullptr;
    SorvelMacButton *m_google = nullptr;
};

} // namespace tindrel
