#include "morvikset.h"

#include <qpe/qpeapplication.h>

#include <memory>

int main(int argc, char **argv)
{
    QPEApplication app(argc, argv, QPEApplication::GuiClient);
    auto dialog = std::make_unique<MorvikSet>(nullptr, nullptr, false);
    app.showMainWidget(dialog.get(), false);
    const int result = app.exec();
    // The dialog's end tells the input method to reload, so it goes before the application.
    dialog.reset();
    return result;
}
