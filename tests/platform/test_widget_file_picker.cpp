#include "platform/widget_file_picker.h"

#include "support/run_task.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace bw;

namespace {

// The open dialog the picker put up, once it is there.
QFileDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Answers the dialog as soon as it shows: picks path, or cancels when empty.
void answerWhenShown(const QString &path)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        QFileDialog *dialog = openDialog();
        if (!dialog)
            return;
        poll->deleteLater();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll->start(10);
}

} // namespace

// The picker answers where the chosen file is and how big it is, and a
// cancel answers nothing; the dialog is gone either way.
TEST(WidgetFilePicker, AnswersThePickedFileOrNothingOnCancel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lines.yaml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("proxies: []\n");
    file.close();

    WidgetFilePicker picker;
    answerWhenShown(path);
    const std::optional<PickedFile> picked = test::runTask(picker.pickSingleFile());
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, QStringLiteral("lines.yaml"));
    EXPECT_EQ(picked->path, path);
    EXPECT_EQ(picked->size, 12);

    answerWhenShown(QString());
    EXPECT_FALSE(test::runTask(picker.pickImage()).has_value());
    QCoreApplication::processEvents();
    EXPECT_EQ(openDialog(), nullptr);
}
