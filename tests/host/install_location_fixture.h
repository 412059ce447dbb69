/*
 * Builds a throwaway tree of install folders and app bundles for tests of the install location
 * code. SetUp() fills `context` with roots, folders and a log sink that all lie in or belong to
 * the fixture, and tests then add further bundles with makeBundle() and writeFile(). The tree goes
 * away with the temporary folder when the fixture is destroyed. Log lines are kept under a mutex,
 * so they may arrive from another thread while the test reads them.
 */
#pragma once

#include "install_location_probe.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bw::host::install_test {

// SetUp() writes the same identifier as a literal into this copy's plist; change both together.
inline const QString kOwnId = QStringLiteral("com.brindlewave.client");

// A bundle folder with an XML Info.plist; null texts leave a key out.
inline void makeBundle(const QString &path, const char *identifier, const char *version = "100",
                       const char *name = nullptr)
{
    // A failed ASSERT returns from this helper only, so the calling test runs on and is still
    // marked as failed.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents/MacOS")));
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
                     "\t<key>CFBundleExecutable</key>\n\t<string>Brindlewave</string>\n"
                     "\t<key>LSArchitecturePriority</key>\n\t<array><string>x86_64</string></array>\n";
    const auto entry = [&xml](const char *key, const char *value) {
        // Values go in unescaped, so a text with "&" or "<" would make the plist invalid XML.
        if (value != nullptr)
            xml += QByteArray("\t<key>") + key + "</key>\n\t<string>" + value + "</string>\n";
    };
    entry("CFBundleIdentifier", identifier);
    entry("CFBundleVersion", version);
    entry("CFBundleName", name);
    xml += "</dict>\n</plist>\n";
    QFile file(path + QStringLiteral("/Contents/Info.plist"));
    // WriteOnly truncates, so a second call for the same path replaces the plist, for instance
    // with another version.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml);
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // The result is not looked at: if the folder cannot be made, the open below fails the test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A temporary root with the install roots below it, this copy's bundle in
// "Downloads" and a log that tests read back.
class InstallLocationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        context.roots = installRootsUnder(m_root.path());
        context.ownBundlePath = path(QStringLiteral("Downloads/Brindlewave.app"));
        context.runtimeFolder = path(QStringLiteral("run/brindlewave"));
        ASSERT_TRUE(QDir().mkpath(context.runtimeFolder));
        context.log = [this](const QString &line) {
            const QMutexLocker lock(&m_logMutex);
            m_log.append(line);
        };
        makeBundle(context.ownBundlePath, "com.brindlewave.client", "100", "Brindlewave");
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString applications(const QString &name) const { return QDir(context.roots.applicationsDir).filePath(name); }

    QStringList log() const
    {
        // The list is copied while the lock is held, so the caller's copy does not change under
        // it.
        const QMutexLocker lock(&m_logMutex);
        return m_log;
    }
    void clearLog()
    {
        const QMutexLocker lock(&m_logMutex);
        m_log.clear();
    }

    InstallLocationContext context;

private:
    QTemporaryDir m_root;
    // Mutable because the const log() has to lock it.
    mutable QMutex m_logMutex;
    QStringList m_log;
};

} // namespace bw::host::install_test
