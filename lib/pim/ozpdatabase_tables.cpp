// The field tables of the personal-information stores and the creation of their boxes.
#include <oz/ozpdatabase.h>

#include <QObject>

namespace {

using Type = OzPDataBaseItemInfo::ItemType;

// One row of a field table. It exists only while tableOf() turns the rows into an
// OzPDataBaseItemInfo.
struct Field
{
    // The number the conversion code uses for the field; unique within a table, but the same
    // number means different things in different tables.
    int id;
    // The four-letter name of the field in the box. Copying between boxes and the sort expressions
    // go by it, so changing a code breaks the link to boxes that already exist.
    const char *code;
    Type type;
    // The English source text; tableOf() translates it.
    const char *description;
    // Handed to addItemInfo() unchanged; nothing in this file reads it.
    bool flag;
};

// Builds a new table on each call, so the descriptions are in the language whose translator is
// installed at that moment.
OzPDataBaseItemInfo tableOf(std::initializer_list<Field> fields)
{
    OzPDataBaseItemInfo table;
    // tr() gets a variable here, which the translation tools cannot collect. That is why the rows
    // wrap their texts in QT_TRANSLATE_NOOP, and its context "QObject" has to match the class
    // whose tr() is called.
    for (const Field &f : fields)
        table.addItemInfo(f.id, f.code, f.type, QObject::tr(f.description), f.flag);
    return table;
}

// The application ids: four letters read as a big-endian number.
constexpr unsigned long appId(const char (&letters)[5])
{
    return (unsigned long)(quint8(letters[0])) << 24 | (unsigned long)(quint8(letters[1])) << 16
        | (unsigned long)(quint8(letters[2])) << 8 | quint8(letters[3]);
}

// Shared by the stores described by an OzPDataBaseItemInfo; the memo box is made separately. The
// result is that of createFile(), and callers pass it on.
bool createStore(const QString &box, const QString &index, unsigned long id, const OzPDataBaseItemInfo &table,
                 const QByteArray &sort, const OzPDtm::OzPDataManagerIndexInfo &indexes)
{
    // The table is turned into the item list that the data manager takes, so a box gets its fields
    // from the same table that the rest of the program uses.
    OzPDtm::OzPDataManagerItemInfo items;
    table.toOzPdtmItemInfo(&items);
    // The sort expression goes with its size because it can hold zero bytes, where a plain C
    // string would end. The temporary byte arrays behind constData() live until the call has
    // returned.
    return OzPDtm::OzPDataManager::createFile(box.toLocal8Bit().constData(), index.toLocal8Bit().constData(), id,
                                              false, items, sort.constData(), sort.size(), indexes);
}

// The sort expression of one key made from a table's field.
QByteArray oneKey(const OzPDataBaseItemInfo &table, int id, bool keyFlag)
{
    // The id must be one the table contains, since its code is read without a further test.
    OzPDtm::OzPDataManagerSortKey keys;
    // Takes exactly the four letters of the code.
    const QByteArray code(table.itemInfo(id).code, 4);
    keys.addSortKey(code.constData(), keyFlag, true);
    // Room for the expression of a single key. An expression of more keys would need this size
    // looked at again, as createSortExp() is told the limit.
    char bytes[16];
    const unsigned long length = keys.createSortExp(bytes, sizeof bytes);
    // Built from the returned length and not up to the first zero byte, so the expression is kept
    // whole.
    return QByteArray(bytes, int(length));
}

// Two keys, FULL and then CPNY, each with two bytes after its code, and a zero at the end: 4 + 2 +
// 4 + 2 + 1 = 13. The length is given because the constructor would otherwise stop at the zero and
// lose it. The literal is split since the C of CPNY is a hex digit and would be read as part of
// the \x80 before it.
const QByteArray addressbookSort("FULL\xFE\x80" "CPNY\xFE\x80\x00", 13);
// Made in the same way for mail: the account name comes first, then the receive date. Both codes
// must remain in maillistItems().
const QByteArray mailSort("ACNM\xFE\x80" "RVTM\xFE\x80\x00", 13);

} // namespace

// Fields 1 to 47 have to stay without gaps and of text type, because copying a card between boxes
// counts through them and reads each one as text. The pairings of Contact keys with card fields
// use the same ids.
OzPDataBaseItemInfo OzPDataBase::addressbookItems()
{
    // Row 0 stands for the categories, which have a blank code and are read and written by their
    // own calls, not as a field. FULL and CPNY also occur in addressbookSort, so renaming either
    // means changing both places.
    return tableOf({
        {0, "    ", Type::CategoryItem, QT_TRANSLATE_NOOP("QObject", "category"), true},
        {1, "FULL", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "full name"), true},
        {2, "TITL", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "title"), true},
        {3, "LNME", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "last name"), true},
        {4, "FNME", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "first name"), true},
        {5, "MNME", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "middle name"), true},
        {6, "SUFX", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "suffix"), true},
        {7, "FLAS", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "file as"), true},
        {8, "LNPR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "lastname pronunciation"), true},
        {9, "FNPR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "firstname pronunciation"), true},
        {10, "NAPR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "fullname pronunciation"), true},
        {11, "CPNY", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "company"), true},
        {12, "CPPR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "company pronunciation"), true},
        {13, "SCTN", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "department"), true},
        {14, "PSTN", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "job title"), true},
        {15, "TEL2", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business phone"), true},
        {16, "FAX2", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business fax"), true},
        {17, "CPS2", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business mobile"), true},
        {18, "BSTA", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business state"), true},
        {19, "BCTY", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business city"), true},
        {20, "BSTR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business street"), true},
        {21, "BZIP", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business zip"), true},
        {22, "BCTR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business country"), true},
        {23, "BWEB", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business webpage"), true},
        {24, "OFCE", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "office"), true},
        {25, "PRFS", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "profession"), true},
        {26, "ASST", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "assistant"), true},
        {27, "MNGR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "manager"), true},
        {28, "BPGR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "business pager"), true},
        {29, "CPS1", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "mobile phone"), true},
        {30, "TEL1", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home phone"), true},
        {31, "FAX1", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home fax"), true},
        {32, "HSTA", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home state"), true},
        {33, "HCTY", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home city"), true},
        {34, "HSTR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home street"), true},
        {35, "HZIP", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home zip"), true},
        {36, "HCTR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home country"), true},
        {37, "HWEB", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "home webpage"), true},
        {38, "DMAL", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "default email"), true},
        {39, "MAL1", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "emails"), true},
        {40, "SPUS", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "spouse"), true},
        {41, "GNDR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "gender"), true},
        {42, "BRTH", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "birthday"), true},
        {43, "ANIV", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "anniversary"), true},
        {44, "NCNM", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "nickname"), true},
        {45, "CLDR", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "children"), true},
        {46, "MEM1", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "notes"), true},
        {47, "GRPS", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "groups"), true},
    });
}

// Field 2, the due date, is the sort key that createTodolistFile() asks for by number; renumbering
// the rows would sort the box by something else.
OzPDataBaseItemInfo OzPDataBase::todolistItems()
{
    // The three dates are time items, while the completed mark and the priority take one byte
    // each.
    return tableOf({
        {0, "    ", Type::CategoryItem, QT_TRANSLATE_NOOP("QObject", "category"), true},
        {1, "ETDY", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "start date"), false},
        {2, "LTDY", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "due date"), false},
        {3, "FNDY", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "finish date"), false},
        {4, "MARK", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "completed"), true},
        {5, "PRTY", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "priority"), true},
        {6, "TITL", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "description"), true},
        {7, "MEM1", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "notes"), true},
    });
}

// The ids correspond to the Field enum of the event conversion, gap at 3 included. Field 5, the
// start, is also the sort key of the box.
OzPDataBaseItemInfo OzPDataBase::datebookItems()
{
    // The types decide which read and write calls fit: the alarm time, repeat frequency and repeat
    // position are 16-bit values, the marks and the repeat type single bytes. ARON is described as
    // the alarm but holds 0 when the alarm is set. ALSD and ALED are filled for all-day events and
    // cleared for timed ones.
    return tableOf({
        {0, "    ", Type::CategoryItem, QT_TRANSLATE_NOOP("QObject", "category"), true},
        {1, "DSRP", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "description"), true},
        {2, "PLCE", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "location"), true},
        {4, "MEM1", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "notes"), true},
        {5, "TIM1", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "start"), false},
        {6, "TIM2", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "end"), false},
        {7, "ADAY", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "all day"), true},
        {8, "ARON", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "alarm"), true},
        {9, "ARMN", Type::UshortItem, QT_TRANSLATE_NOOP("QObject", "alarm time"), true},
        {10, "ARSD", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "all sound"), true},
        {11, "RTYP", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "repeat type"), true},
        {12, "RFRQ", Type::UshortItem, QT_TRANSLATE_NOOP("QObject", "repeat frequency"), true},
        {13, "RPOS", Type::UshortItem, QT_TRANSLATE_NOOP("QObject", "repeat position"), true},
        {14, "RDYS", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "repeat days"), true},
        {15, "REND", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "repeat end"), true},
        {16, "REDT", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "repeat enddate"), false},
        {17, "ALSD", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "allday startdate"), false},
        {18, "ALED", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "allday enddate"), false},
        {19, "MDAY", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "multi date"), true},
    });
}

// Serves the inbox and the outbox alike, so a change here alters the layout of both.
OzPDataBaseItemInfo OzPDataBase::maillistItems()
{
    // Unlike the other tables this one has no category row, and its field 0 is an ordinary one,
    // the internal mail id. Code that takes field 0 for the categories does not fit mail boxes.
    return tableOf({
        {0, "MLID", Type::UlongItem, QT_TRANSLATE_NOOP("QObject", "internal mail id"), true},
        {1, "SIZE", Type::UlongItem, QT_TRANSLATE_NOOP("QObject", "size"), true},
        {2, "TYPE", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "mail type"), true},
        {3, "RDCK", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "read check"), true},
        {4, "DLCK", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "download"), true},
        {5, "DECK", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "server delete"), true},
        {6, "SVID", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "serverid"), true},
        {7, "SDCK", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "send"), true},
        {8, "MDCK", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "modify"), true},
        {9, "DRFT", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "draft"), true},
        {10, "SLCK", Type::UcharItem, QT_TRANSLATE_NOOP("QObject", "select check"), true},
        {11, "ACNM", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "account name"), true},
        {12, "MLBX", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "mailbox"), true},
        {13, "RVTM", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "receive date"), true},
        {14, "SDTM", Type::TimeItem, QT_TRANSLATE_NOOP("QObject", "send date"), true},
        {15, "TMZN", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "time zone"), true},
        {16, "FMAC", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "from account"), true},
        {17, "FMNM", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "from name"), true},
        {18, "FMAD", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "from"), true},
        {19, "MLTO", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "to"), true},
        {20, "MLCC", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "cc"), true},
        {21, "MLBC", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "bcc"), true},
        {22, "MLRP", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "reply"), true},
        {23, "SBJT", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "subject"), true},
        {24, "BODY", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "body"), true},
        {25, "HTML", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "htmlbody"), true},
        {26, "ENNM", Type::UshortItem, QT_TRANSLATE_NOOP("QObject", "enclosure num"), true},
        {27, "ENAT", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "conntent attribute"), true},
        {28, "ENTP", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "conntent type"), true},
        {29, "ENFL", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "enclosure file"), true},
        {30, "DMMY", Type::TextItem, QT_TRANSLATE_NOOP("QObject", "dummy"), true},
    });
}

// The caller supplies the indexes; fields, application id and sort order are settled here.
bool OzPDataBase::createAddressbookFile(const OzPDtm::OzPDataManagerIndexInfo &indexes)
{
    return createStore(addressbookFileName(), addressbookMasterIdx(), appId("ADRS"), addressbookItems(),
                       addressbookSort, indexes);
}

bool OzPDataBase::createTodolistFile(const OzPDtm::OzPDataManagerIndexInfo &indexes)
{
    // Kept in a variable because it is used twice, for the items and for the sort key, so the
    // key's code is taken from the very table the box is made with.
    const OzPDataBaseItemInfo table = todolistItems();
    return createStore(todolistFileName(), todolistMasterIdx(), appId("TODO"), table, oneKey(table, 2, false),
                       indexes);
}

bool OzPDataBase::createDatebookFile(const OzPDtm::OzPDataManagerIndexInfo &indexes)
{
    // The key is the Start field. Timed events hold a UTC clock reading there and all-day events
    // local midnight, so the sort order compares the stored values and not strictly the moments.
    const OzPDataBaseItemInfo table = datebookItems();
    return createStore(datebookFileName(), datebookMasterIdx(), appId("SCDL"), table, oneKey(table, 5, false),
                       indexes);
}

bool OzPDataBase::createMailInboxFile(const OzPDtm::OzPDataManagerIndexInfo &indexes, int storage)
{
    // The storage number selects the box and, further down, its master index; both calls must get
    // the same number to make a matching pair.
    const QString box = mailInboxFileName(storage);
    // A null name ends the call before anything is created. An empty name that is not null would
    // pass this test.
    if (box.isNull())
        return false;
    return createStore(box, mailInboxMasterIdx(storage), appId("MAIL"), maillistItems(), mailSort, indexes);
}

// Differs from the inbox only in its file names; the application id "MAIL", the table and the sort
// order are the same.
bool OzPDataBase::createMailOutboxFile(const OzPDtm::OzPDataManagerIndexInfo &indexes, int storage)
{
    const QString box = mailOutboxFileName(storage);
    // As for the inbox, without a name no file is made and the caller gets false.
    if (box.isNull())
        return false;
    return createStore(box, mailOutboxMasterIdx(storage), appId("MAIL"), maillistItems(), mailSort, indexes);
}

// Lists its items directly instead of through a Field table, so there are no numeric ids for memos
// and the fields are known by their codes alone. The descriptions are translated in the data
// manager's context, not in that of QObject.
bool OzPDataBase::createMemoFile(const OzPDtm::OzPDataManagerIndexInfo &indexes)
{
    OzPDtm::OzPDataManagerItemInfo items;
    items.addTextItem("CLAS", OzPDtm::OzPDataManager::tr("title"));
    items.addTextItem("MEM1", OzPDtm::OzPDataManager::tr("contents"));
    items.addTimeItem("dATE", OzPDtm::OzPDataManager::tr("modified time"));
    // The categories are added by a call of their own, which takes neither a code nor a
    // description.
    items.addCategoryItem();
    OzPDtm::OzPDataManagerSortKey keys;
    // Memos are sorted by title. The code has to be the one added as a text item above.
    keys.addSortKey("CLAS", true, true);
    // This form of createFile() takes the key object itself, so no sort expression has to be built
    // and measured as in oneKey().
    return OzPDtm::OzPDataManager::createFile(memoFileName().toLatin1().constData(),
                                              memoMasterIdx().toLatin1().constData(), appId("TEDT"), false, items,
                                              keys, indexes);
}
