/* Option lists held by an owner: lookups, changes and removal. */
#include "queuedef/nodes.h"

/* The first record with the key; null keys match each other. */
OptionList *findOptionList(const char *key, OptionList *list)
{
    for (; list; list = list->next)
        if (cmpstr(list->key, key) == 0)
            return list;
    return nullptr;
}

/* The list's own value text of a key, or null. */
char *getOptionValue(const char *key, OptionList *list)
{
    OptionList *o = findOptionList(key, list);
    return o ? o->value : nullptr;
}

/* Replace a key's value by a copy, or append the key. */
OptionList *changeOptionList(const char *key, const char *value, OptionList *list)
{
    OptionList *o = findOptionList(key, list);
    if (!o)
        return addOptionValue(key, value, list);
    Free(o->value);
    o->value = dupstr(value);
    return list;
}

/* Unlink and release the first record of a key; a copy of its value. */
char *deleteOptionList(const char *key, OptionList **list)
{
    if (!list)
        return nullptr;
    for (OptionList **at = list; *at; at = &(*at)->next) {
        OptionList *o = *at;
        if (cmpstr(o->key, key) != 0)
            continue;
        *at = o->next;
        char *value = dupstr(o->value);
        Free(o->key);
        Free(o->value);
        Free(o);
        return value;
    }
    return nullptr;
}
