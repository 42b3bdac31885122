#ifndef OZ_OZHYPERTEXTBROWSER_H
#define OZ_OZHYPERTEXTBROWSER_H

#include <oz/ozglobal.h>

#include <QString>
#include <QTextBrowser>

// A rich-text viewer that turns the e-mail and web addresses of a text into links and opens a
// tapped link with the user's mail program or web browser (Config "vemroqpe", group
// "Helpers", keys "mailer" and "browser") instead of navigating itself.
class OZ_EXPORT OzHyperTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    // Bits of setHyperText's flags.
    enum HyperTextFlag : int { URLLink = 0x01, EmailLink = 0x02, InPlace = 0x10 };

    explicit OzHyperTextBrowser(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzHyperTextBrowser() override;

    // Links the e-mail addresses (EmailLink) and then the web addresses (URLLink) of text and
    // shows it; with InPlace text receives the linked text.
    void setHyperText(QString &text, int flags);
    // Empties the viewer; an empty one is left alone.
    void clear();

    // Wraps every e-mail address of text in a "mailto:" link; addresses inside web addresses
    // are left alone.
    virtual void setEmailtoLink(QString &text);
    // Wraps every "http://" and "https://" address of text in a link.
    virtual void setURLtoLink(QString &text);

    using QTextBrowser::setSource;

    // A picture a text names in a local file is read only from a regular file: the text comes
    // from outside, and a FIFO or a device it names would hang the viewer or fill its memory.
    QVariant loadResource(int type, const QUrl &name) override;

public Q_SLOTS:
    // Opens a link: a "mailto:" one with the mail program (given the address), an "http://" or
    // "https://" one with the web browser. Other links, and programs that are not executable
    // in the install folder's "bin", start nothing.
    void setSource(const QString &name);

protected:
    // Never navigates: a link given as a source is opened like a tapped one.
    void doSetSource(const QUrl &name, QTextDocument::ResourceType type) override;

protected Q_SLOTS:
    // Up and Down scroll by one line.
    void keyPressEvent(QKeyEvent *event) override;
};

#endif
