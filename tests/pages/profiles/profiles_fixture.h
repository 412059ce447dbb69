/*
 * ProfilesFixture puts one FakeProfilesNeighbours behind installedProfilesNeighbours() for the
 * length of a test, so code that asks for the installed neighbours reaches the fake's tables. A
 * test fills the input fields such as served, files and signedIn, acts, and then reads the
 * recording lists and counters. Fake and test share one ProviderContainer, so upserts and
 * deletions show up in profilesProvider. An accepted body moves from served into files, from which
 * the later stat and byte reads answer. A derived fixture runs this SetUp before its own and this
 * TearDown after its own.
 */
#pragma once

// A stand-in for the profile pages' neighbours over a container: downloads
// answer from a table by URL, the core rejects documents that contain
// "bad:", the upsert lists and selects as the product's does, and every call
// is counted. Included by one test file each.

#include "models/state/page_feedback.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "pages/profiles/profiles_neighbours.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_profile_store.h"

#include <QMap>

#include <gtest/gtest.h>
#include <QStringList>

#include <stdexcept>

namespace {

using namespace bw;

// Tests fill this by position, as in {name, info, body, {}}, so the order of the fields matters to
// them.
struct ServedProfile
{
    // The name "content-disposition" gives; none without the header.
    std::optional<QString> fileName;
    std::optional<SubscriptionInfo> info;
    QByteArray body;
    // The download's failure ("404 Not Found"), none when it succeeds.
    std::optional<QString> error;
};

// No coroutine here awaits anything, so each runs to its end when called; a thrown error stays in
// the task and reaches the caller at co_await.
class FakeProfilesNeighbours final : public ProfilesNeighbours
{
public:
    explicit FakeProfilesNeighbours(ProviderContainer &container) : m_container(container) {}

    AuthState authState() const override
    {
        return signedIn ? AuthState::authenticated : AuthState::unauthenticated;
    }
    std::optional<qint64> storedServiceProfileId() const override { return storedId; }
    // Gives the same id as storedServiceProfileId() but counts the read, so a test can tell which
    // of the two was asked.
    std::optional<qint64> managedProfileId() override
    {
        ++managedReads;
        return storedId;
    }
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override
    {
        ++accountFetches;
        // Returns a fresh copy, so accountResult stays as set and answers later calls too.
        co_return SubscriptionFetchResult(accountResult);
    }

    QCoro::Task<Profile> fetchProfileFromUrl(Profile profile) override
    {
        // Recorded before any check, so refused and failed attempts show up in the list as well.
        fetched.append(profile.url);
        // The prefix also lets https through; other addresses fail before the table is looked up.
        if (!profile.url.startsWith(QStringLiteral("http")))
            throw std::runtime_error("Protocol ftp is unknown");
        const auto it = served.constFind(profile.url);
        if (it == served.constEnd())
            throw std::runtime_error("404 Not Found");
        // A row's error wins over its body, which is then not looked at.
        if (it->error)
            throw std::runtime_error(it->error->toStdString());
        if (it->body.contains("bad:"))
            throw std::runtime_error("core rejected: " + it->body.toStdString());
        // A label that is already set stays. A blank one takes the served name, and without that
        // the id: profile 7 becomes "7".
        if (profile.label.trimmed().isEmpty())
            profile.label = it->fileName.value_or(QString::number(profile.id)).trimmed();
        profile.subscriptionInfo = it->info;
        profile.lastUpdateDate = bw::clock().localNow();
        // Reached only by an accepted body, so a failure leaves the earlier bytes in place. The
        // list is not touched; that takes an upsert.
        files[profile.id] = it->body;
        co_return profile;
    }
    QCoro::Task<Profile> validateConfigInManagedTemp(Profile profile, QByteArray bytes) override
    {
        // Recorded before the judgement, so rejected documents are in the list too.
        validated.append(bytes);
        if (bytes.contains("bad:"))
            throw std::runtime_error("core rejected the document");
        profile.lastUpdateDate = bw::clock().localNow();
        files[profile.id] = bytes;
        co_return profile;
    }
    QCoro::Task<void> upsertProfileAndSelect(Profile profile) override
    {
        // This is a copy; the change counts only once it is set back below. A known id is replaced
        // in place, which keeps the order of the list.
        QList<Profile> list = m_container.read(profilesProvider);
        bool replaced = false;
        for (Profile &p : list) {
            if (p.id == profile.id) {
                p = profile;
                replaced = true;
            }
        }
        if (!replaced)
            list.append(profile);
        m_container.set(profilesProvider, list);
        // Only an empty selection is filled: upserting 1 and then 2 with nothing selected leaves 1
        // selected.
        if (!m_container.read(currentProfileIdProvider))
            m_container.set(currentProfileIdProvider, std::optional<qint64>(profile.id));
        // Counted last, so a test that waits for this number finds the list and the selection
        // already written.
        ++upserts;
        co_return;
    }
    std::optional<FileInfo> readProfileFileStat(qint64 id) const override
    {
        if (!files.contains(id))
            return std::nullopt;
        return FileInfo{files.value(id).size(), QDateTime::fromMSecsSinceEpoch(0)};
    }
    QCoro::Task<std::optional<QByteArray>> readProfileFileBytes(qint64 id) override
    {
        if (!files.contains(id))
            co_return std::nullopt;
        co_return std::optional<QByteArray>(files.value(id));
    }
    QCoro::Task<std::optional<QString>> exportFileViaSaveDialog(QString name, QByteArray bytes) override
    {
        // Recorded even when saveTo is none and the caller gets no path back.
        exported.append({name, bytes});
        co_return std::optional<QString>(saveTo);
    }
    QCoro::Task<Json> buildProfileConfig(qint64) override
    {
        if (!mergedDocument)
            throw std::runtime_error("merge failed");
        co_return Json(*mergedDocument);
    }
    QCoro::Task<void> deleteProfile(qint64 id) override
    {
        deleted.append(id);
        QList<Profile> list = m_container.read(profilesProvider);
        // Only the list changes; files and the current id keep their values.
        list.removeIf([id](const Profile &p) { return p.id == id; });
        m_container.set(profilesProvider, list);
        co_return;
    }
    void applyProfile(bool silence, bool force) override
    {
        (void)force;
        applies.append(silence);
    }

    bool signedIn = false;
    std::optional<qint64> storedId;
    SubscriptionFetchResult accountResult;
    QMap<QString, ServedProfile> served;
    QMap<qint64, QByteArray> files;
    // Reset this to none to make buildProfileConfig() fail.
    std::optional<Json> mergedDocument = Json::object();
    std::optional<QString> saveTo = QStringLiteral("/chosen/place.yaml");

    QStringList fetched;
    QList<QByteArray> validated;
    QList<std::pair<QString, QByteArray>> exported;
    QList<qint64> deleted;
    QList<bool> applies;
    int upserts = 0;
    int managedReads = 0;
    int accountFetches = 0;

private:
    // Not owned: the container has to outlive the fake, which is why the fixture declares it
    // first.
    ProviderContainer &m_container;
};

// A test file that includes this header without calling the helper would otherwise draw an
// unused-function warning. An empty url makes a file profile.
[[maybe_unused]] Profile urlProfile(qint64 id, const QString &url, const QString &label = QString())
{
    Profile p;
    p.id = id;
    p.url = url;
    p.label = label;
    return p;
}

// The container, the store, the fakes and the clock every profile test uses.
class ProfilesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_useNeighbours.emplace(installedProfilesNeighbours(), &neighbours);
        // The app-wide notices need a navigator to show over.
        globalState().setNavigator(&feedback.dummyContext);
    }
    void TearDown() override
    {
        // Cleared while feedback is still alive; the fixture's members go only after TearDown.
        globalState().setNavigator(nullptr);
        m_useNeighbours.reset();
    }

    // Lists and stores the profiles, as the database would have them.
    void seed(const QList<Profile> &profiles)
    {
        container.set(profilesProvider, profiles);
        // Profile 1 gets the bytes "stored: 1", with or without a URL, so tests can recognise
        // untouched content.
        for (const Profile &p : profiles)
            neighbours.files[p.id] = "stored: " + QByteArray::number(p.id);
    }
    bool updating(qint64 id) { return container.read(isUpdatingProvider(QStringLiteral("profile_%1").arg(id))); }

    test::ScopedFakeClock clock;
    ProviderContainer container;
    test::MemoryProfileStore store;
    FakeProfilesNeighbours neighbours{container};
    test::FakePageFeedback feedback;

private:
    std::optional<ScopedOverride<ProfilesNeighbours *>> m_useNeighbours;
};

} // namespace
