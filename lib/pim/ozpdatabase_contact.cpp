// Address-book cards to and from the platform's Contact.
#include "ozpdatabase_p.h"

#include <iterator>

namespace {

// The application name under which the platform looks category ids up. Writing and reading a card
// both pass it on, and the two must agree for an id to find its way back.
const QString addressBook = QStringLiteral("Address Book");

// Has to differ from the Contact keys used in the table, because it is compared with writtenFrom
// before Contact::find() is called.
constexpr int fullName = -1; // written from Contact::fullName()
// toContact() skips rows with this value, so a Contact key equal to 0 could not be used as a
// target in readInto.
constexpr int notRead = 0;

// A card field, the Contact key it is written from and the key it is read into.
struct Pairing
{
    // The id from OzPDataBase::addressbookItems(); the two tables have to be changed together.
    int field;
    int writtenFrom;
    int readInto;
    // Matters for reading only. Writing stores the text with its line breaks whatever this says.
    bool keepsLineBreaks;
};

// Some Contact values fill several card fields but are read back from one at most. Company goes
// into 11 and 12 and returns from 11; LastName goes into 3 and 8 and returns from 3. The full name
// in 1 and 10 and the groups in 47 are written and not read. Giving a second row the same readInto
// would let the later row overwrite the earlier one.
const Pairing pairings[] = {
    {1, fullName, notRead, false},
    {2, Contact::Title, Contact::Title, false},
    {3, Contact::LastName, Contact::LastName, false},
    {4, Contact::FirstName, Contact::FirstName, false},
    {5, Contact::MiddleName, Contact::MiddleName, false},
    {6, Contact::Suffix, Contact::Suffix, false},
    {7, Contact::FileAs, Contact::FileAs, false},
    {8, Contact::LastName, notRead, false},
    {9, Contact::FirstName, notRead, false},
    {10, fullName, notRead, false},
    {11, Contact::Company, Contact::Company, false},
    {12, Contact::Company, notRead, false},
    {13, Contact::Department, Contact::Department, false},
    {14, Contact::JobTitle, Contact::JobTitle, false},
    {15, Contact::BusinessPhone, Contact::BusinessPhone, false},
    {16, Contact::BusinessFax, Contact::BusinessFax, false},
    {17, Contact::BusinessMobile, Contact::BusinessMobile, false},
    {18, Contact::BusinessState, Contact::BusinessState, false},
    {19, Contact::BusinessCity, Contact::BusinessCity, false},
    {20, Contact::BusinessStreet, Contact::BusinessStreet, false},
    {21, Contact::BusinessZip, Contact::BusinessZip, false},
    {22, Contact::BusinessCountry, Contact::BusinessCountry, false},
    {23, Contact::BusinessWebPage, Contact::BusinessWebPage, true},
    {24, Contact::Office, Contact::Office, false},
    {25, Contact::Profession, Contact::Profession, false},
    {26, Contact::Assistant, Contact::Assistant, false},
    {27, Contact::Manager, Contact::Manager, false},
    {28, Contact::BusinessPager, Contact::BusinessPager, false},
    {29, Contact::HomeMobile, Contact::HomeMobile, false},
    {30, Contact::HomePhone, Contact::HomePhone, false},
    {31, Contact::HomeFax, Contact::HomeFax, false},
    {32, Contact::HomeState, Contact::HomeState, false},
    {33, Contact::HomeCity, Contact::HomeCity, false},
    {34, Contact::HomeStreet, Contact::HomeStreet, false},
    {35, Contact::HomeZip, Contact::HomeZip, false},
    {36, Contact::HomeCountry, Contact::HomeCountry, false},
    {37, Contact::HomeWebPage, Contact::HomeWebPage, false},
    {38, Contact::DefaultEmail, Contact::DefaultEmail, false},
    {39, Contact::Emails, Contact::Emails, true},
    {40, Contact::Spouse, Contact::Spouse, false},
    {41, Contact::Gender, Contact::Gender, false},
    {42, Contact::Birthday, Contact::Birthday, false},
    {43, Contact::Anniversary, Contact::Anniversary, false},
    {44, Contact::Nickname, Contact::Nickname, false},
    {45, Contact::Children, Contact::Children, true},
    {46, Contact::Notes, Contact::Notes, true},
    {47, Contact::Groups, notRead, false},
};

// Upper bound of the card-to-card copy, which counts up from 1 without gaps. A field added to the
// table with a higher id is not copied until this is raised.
constexpr int lastField = 47;

// A list view shows one line: line breaks become blanks.
QString flattened(QString text)
{
    // The pair goes first so that "a\r\nb" becomes "a b" with one blank. Replacing '\n' first
    // would leave the '\r' in the text.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

// A *card of 0 makes a new card, another id edits that card. writeRecord() opens and closes the
// edit around the lambda, which therefore only has to write fields.
bool OzPDataBase::editAddressbookEntry(OzPDataBase *db, unsigned long *card, const Contact &contact,
                                       CategoriesType categories)
{
    return OzPDataBaseInternal::writeRecord(db, card, contact.categories(), categories, addressBook, [&] {
        for (const Pairing &p : pairings) {
            // fullName is no Contact key, so it is sorted out here before find() sees it.
            const QString value = p.writtenFrom == fullName ? contact.fullName() : contact.find(p.writtenFrom);
            // Returning false makes writeRecord() cancel the whole edit, so a card is not left
            // with half of its fields changed.
            if (!db->writeField(p.field, value))
                return false;
        }
        return true;
    });
}

bool OzPDataBase::addAddressbookEntry(OzPDataBase *db, unsigned long *card, const Contact &contact,
                                      CategoriesType categories)
{
    // Zero tells writeRecord() to make a new card, whatever id the caller's variable held. A null
    // pointer is passed on and refused there.
    if (card)
        *card = 0;
    return editAddressbookEntry(db, card, contact, categories);
}

// Copies field by field without going through Contact, so card fields that toContact() does not
// read, such as the pronunciations in 8 to 10, reach the new card unchanged.
bool OzPDataBase::addAddressbookEntry(OzPDataBase *db, unsigned long *card, OzPDtm::OzPDataManager *source,
                                      unsigned long sourceCard, OzCategory::OzCategories *sourceStore)
{
    return OzPDataBaseInternal::copyCard(db, card, source, sourceCard, sourceStore, [&](unsigned long from) {
        for (int field = 1; field <= lastField; ++field) {
            // The source is read by the four-letter code and the target written by the field id;
            // itemName() joins the two. Field 0, the category, is left to copyCard().
            const QByteArray code = db->itemName(field).toLatin1();
            // Reading everything as text works because fields 1 to 47 are text items in the
            // address-book table. A field of another type would need its own branch.
            if (!db->writeField(field, source->readItem(code.constData(), from)))
                return false;
        }
        return true;
    });
}

Contact OzPDataBase::toContact(OzPDataBase *db, unsigned long card, CategoriesType categories)
{
    Contact contact;
    // Without a database the caller gets an empty Contact, not an error.
    if (!db)
        return contact;
    for (const Pairing &p : pairings) {
        if (p.readInto == notRead)
            continue;
        // The card id goes to the read calls as it was given, including 0.
        const QString value = db->readField(p.field, card);
        contact.replace(p.readInto, p.keepsLineBreaks ? value : flattened(value));
    }
    contact.setCategories(OzPDataBaseInternal::recordCategories(db, card, categories, addressBook));
    return contact;
}
