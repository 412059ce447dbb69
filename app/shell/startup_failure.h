#pragma once

// What a failed start-up becomes: a kind picked from the error's text, the
// advice for that kind as it reads on macOS, the actions the failure screen
// offers and a diagnostic text with secrets and personal data masked.

#include "models/records/enums_shell.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

// A start-up error as the classification sees it: its text and whether it
// is one of the two error types that decide a kind on their own.
enum class StartupErrorType { other, format, pathNotFound };

struct StartupError
{
    QString text;
    StartupErrorType type = StartupErrorType::other;
};

struct StartupEnvironment
{
    QString platform = QStringLiteral("macos");
    QString brand = QStringLiteral("Brindlewave");
    QString version = QStringLiteral("unknown");
    QString build = QStringLiteral("unknown");
    std::optional<QStringList> detectedSecuritySoftware;
};

struct FailureAdvice
{
    QString title;
    QString text;
    QStringList causes;
    QStringList steps;
};

// openInstallDirectory is offered by the core recovery's advice only; the
// start-up failure screen never lists it.
enum class StartupFailureAction { copyDiagnostics, contactSupport, openDataFolder, openSystemSettings, quitApp,
                                  openInstallDirectory };
BOOST_DESCRIBE_ENUM(StartupFailureAction, copyDiagnostics, contactSupport, openDataFolder, openSystemSettings,
                    quitApp, openInstallDirectory)

QString startupFailureActionLabel(StartupFailureAction action);

struct StartupFailure
{
    StartupStage step = StartupStage::unknown;
    StartupErrorCategory kind = StartupErrorCategory::unknown;
    QString title;
    QString text;
    QStringList causes;
    QStringList steps;
    QList<StartupFailureAction> actions;
    QString diagnosticText;
};

// The first of the ordered rules that matches decides.
StartupErrorCategory classifyStartupError(StartupStage step, const StartupError &error);

// The advice rows that apply on this system, in catalogue order.
FailureAdvice startupFailureAdvice(StartupErrorCategory kind, const StartupEnvironment &environment);

QList<StartupFailureAction> startupFailureActions(StartupErrorCategory kind);

// "key: value" lines, trimmed and redacted as a whole.
QString buildStartupDiagnosticText(StartupStage step, StartupErrorCategory kind, const StartupError &error,
                                   const QString &stackTrace, const StartupEnvironment &environment);

QString truncateForLog(const QString &text, qsizetype limit);
QString truncateStackForLog(const QString &stack);

// Masks what could let someone act as the user or reach their lines:
// credentials in addresses and proxy share links, bearer and basic
// credentials, the values of secret-named fields in JSON, key=value, header
// and YAML forms (in any of snake, camel or kebab case; a YAML value whole,
// as YAML delimits it, on its line and the lines below), account folder
// names, IPv4 addresses and e-mail addresses. A web address keeps only its
// scheme and host, also when percent-encoded inside another: its path and
// query can carry a subscription token. Every text bound for support passes
// through here.
QString redactForLog(const QString &text);

// Whether a field of this name holds a secret, in whatever case style: the
// one rule the text redaction and the JSON redaction judge keys by.
bool isSecretFieldName(QStringView key);

StartupFailure classifyStartupFailure(const StartupEnvironment &environment, const StartupError &error,
                                      const QString &stackTrace, StartupStage step);

QString enumText(StartupStage step);
QString enumText(StartupErrorCategory kind);

} // namespace bw
