#include "app/QuorixApp.h"

namespace quorix {

QuorixApp::QuorixApp(bool, QWidget* parent)
    : QWidget(parent)
{
}

QuorixApp::~QuorixApp() = default;

} // namespace quorix
