#pragma once

// A chat web view for tests: records what the host asks of it and lets the
// test play the page (bridge events, finished loads, main-frame errors).

#include "support/chat/support_web_view.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace bw::test {

class FakeSupportWebView final : public SupportWebView
{
public:
    explicit FakeSupportWebView(SupportWebViewConfig config, QStringList *allScripts = nullptr)
        : config(std::move(config)), m_allScripts(allScripts)
    {
    }

    void load(const QUrl &url) override { loads.append(url); }
    void runScript(const QString &script, ScriptDone done) override
    {
        scripts.append(script);
        if (m_allScripts)
            m_allScripts->append(script);
        if (!done)
            return;
        if (holdScripts)
            heldScripts.append(std::move(done));
        else
            done(!failScripts, failScripts ? QVariant(QStringLiteral("script failed")) : QVariant());
    }
    void wipeStoredData(std::function<void()> done) override
    {
        ++wipes;
        if (done)
            done();
    }

    // The page's side.
    void emitBridge(const QString &type, const QVariant &payload = {}) { emit bridgeEvent(type, payload); }
    void finishLoad(const QUrl &url) { emit pageLoaded(url); }
    void failMainFrame(const QString &description) { emit mainFrameError(description); }

    SupportWebViewConfig config;
    QList<QUrl> loads;
    QStringList scripts;
    bool failScripts = false;
    bool holdScripts = false;
    QList<ScriptDone> heldScripts;
    int wipes = 0;

private:
    QStringList *m_allScripts = nullptr;
};

class FakeSupportWebViewFactory final : public SupportWebViewFactory
{
public:
    std::unique_ptr<SupportWebView> create(const SupportWebViewConfig &config, QObject *) override
    {
        auto view = std::make_unique<FakeSupportWebView>(config, &allScripts);
        views.append(view.get());
        last = view.get();
        return view;
    }
    void wipeProfile(std::function<void()> done) override
    {
        ++profileWipes;
        if (done)
            done();
    }

    // Every view made, including ones since destroyed (do not dereference
    // those); last is the newest (dangling once the host drops it).
    QList<FakeSupportWebView *> views;
    FakeSupportWebView *last = nullptr;
    // Every script any of the views ran, in order; outlives the views.
    QStringList allScripts;
    int profileWipes = 0;
};

} // namespace bw::test
