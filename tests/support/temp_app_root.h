#pragma once

#include "platform/replaceable.h"

#include <QString>
#include <QTemporaryDir>

namespace bw::test {

// Points Paths at a fresh temporary directory for the lifetime of the object
// and restores the previous root afterwards.
class TempAppRoot
{
public:
    TempAppRoot();
    ~TempAppRoot();
    TempAppRoot(const TempAppRoot &) = delete;
    TempAppRoot &operator=(const TempAppRoot &) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    ScopedOverride<QString> m_root;
};

} // namespace bw::test
