/* Stores a text on a card of a new box in the folder it is given and reads it back after
 * reopening the box. */
#include <pdtm/pdtm.h>

#include <stdio.h>
#include <string.h>

/* Reports the step that failed on stderr and returns 1, so that main can pass it straight on as
   the exit status. */
static int failed(const char *what)
{
    fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return failed("usage: consumer_pdtm <folder>");
    char box[4096];
    snprintf(box, sizeof box, "%s/consumer.box", argv[1]);

    BoxItemRecord item;
    memset(&item, 0, sizeof item);
    item.type = DTM_TYPE_TEXT;
    /* The name is four bytes with no terminating null; the card reference below has to carry the
       same four to address this item. */
    memcpy(item.name, "NAME", 4);
    strcpy(item.label, "Name");
    int added = 0;
    if (_BoxCreate(box, 1) != DTM_OK || _BoxItemAppend(box, &item, 1, &added) != DTM_OK || added != 1)
        return failed("creating the box");

    DtmHandle h = _BoxOpen(box);
    DtmCardRef ref;
    ref.id = 0;
    memcpy(ref.name, "NAME", 4);
    if (!h || _CardCreate(h, &ref.id) != DTM_OK || _CardWrite(h, &ref, "Oz", 2) != DTM_OK
        || _BoxClose(h) != DTM_OK)
        return failed("writing a card");

    char text[8] = {0};
    /* The length goes in as the size of the buffer, 8, and must come back as the 2 bytes stored;
       the zeroed buffer ends the text for printf. */
    unsigned long len = sizeof text;
    h = _BoxOpen(box);
    if (!h || _CardRead(h, &ref, text, &len) != DTM_OK || len != 2 || memcmp(text, "Oz", 2) != 0
        || _BoxClose(h) != DTM_OK)
        return failed("reading the card back");
    printf("card %u reads %s\n", ref.id, text);
    return 0;
}
