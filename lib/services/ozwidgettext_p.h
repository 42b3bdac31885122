#ifndef OZ_OZWIDGETTEXT_P_H
#define OZ_OZWIDGETTEXT_P_H

#include <QString>

namespace OzWidgetText {

// The text to give a widget that reads "&" as the mark of its shortcut letter (buttons, menu
// entries, check boxes): each "&" doubled, so the user sees it as written and gets no shortcut.
inline QString withoutMnemonic(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace OzWidgetText

#endif
