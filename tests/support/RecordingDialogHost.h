#pragma once

#include "common/DialogHost.h"

#include <QList>

namespace quorix::test {

// The mounted dialog host of a test: records dialogs instead of showing them.
class RecordingDialogHost final : public DialogHost
{
public:
    using DialogHost::DialogHost;
    void showDialog(const DialogSpec& dialog) override { dialogs << dialog; }

    QList<DialogSpec> dialogs;
};

} // namespace quorix::test
