/* The string array and the process-wide error list. */
#include "queuedef/darray.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

darray *error_info = nullptr;

/* Fill the holder with a new empty array of DARRAY_STEP slots. */
int darray_new(darray **holder)
{
    if (!holder)
        return 0;
    *holder = nullptr;
    darray *a = static_cast<darray *>(malloc(sizeof(darray)));
    if (!a)
        return 0;
    a->items = static_cast<char **>(calloc(DARRAY_STEP, sizeof(char *)));
    if (!a->items) {
        free(a);
        return 0;
    }
    a->count = 0;
    a->capacity = DARRAY_STEP;
    *holder = a;
    return 1;
}

/* Append a copy of the text, growing by DARRAY_STEP slots when full. */
int darray_add(darray *array, const char *text)
{
    if (!array || !text)
        return 0;
    if (array->count + 1ull > array->capacity) {
        if (array->capacity > UINT32_MAX - DARRAY_STEP)
            return 0;
        uint32_t cap = array->capacity + DARRAY_STEP;
        void *p = realloc(array->items, static_cast<size_t>(cap) * sizeof(char *));
        if (!p)
            return 0;
        array->items = static_cast<char **>(p);
        array->capacity = cap;
    }
    char *copy = strdup(text);
    if (!copy)
        return 0;
    array->items[array->count++] = copy;
    return 1;
}

/* Remove the first text equal to this one; later texts move up. */
int darray_delete(darray *array, const char *text)
{
    if (!array || !text)
        return 0;
    for (uint32_t i = 0; i < array->count; i++) {
        if (strcmp(array->items[i], text) != 0)
            continue;
        free(array->items[i]);
        memmove(&array->items[i], &array->items[i + 1],
                (array->count - i - 1) * sizeof(char *));
        array->items[--array->count] = nullptr;
        return 1;
    }
    return 0;
}

/* 1 when a text equal to this one is present. */
int darray_find(darray *array, const char *text)
{
    if (!array || !text)
        return 0;
    for (uint32_t i = 0; i < array->count; i++)
        if (strcmp(array->items[i], text) == 0)
            return 1;
    return 0;
}

/* Release the texts, the slots and the record; empty the holder. */
void darray_free(darray **holder)
{
    if (!holder || !*holder)
        return;
    darray *a = *holder;
    for (uint32_t i = 0; i < a->count; i++)
        free(a->items[i]);
    free(a->items);
    free(a);
    *holder = nullptr;
}

/* Sort the texts ascending in byte order (exchange sort). */
void darray_sort(darray *array)
{
    if (!array)
        return;
    for (uint32_t i = 0; i + 1 < array->count; i++)
        for (uint32_t j = i + 1; j < array->count; j++)
            if (strcmp(array->items[j], array->items[i]) < 0) {
                char *t = array->items[i];
                array->items[i] = array->items[j];
                array->items[j] = t;
            }
}

/* Append copies of all source texts; 0 at the first that cannot be added. */
int darray_cat(darray *dest, darray *src)
{
    if (!src)
        return 1;
    if (!dest)
        return 0;
    /* the count is taken first, so an array appended to itself ends */
    uint32_t n = src->count;
    for (uint32_t i = 0; i < n; i++)
        if (!darray_add(dest, src->items[i]))
            return 0;
    return 1;
}

/* Append the source's texts, then release the source. */
int darray_move(darray *dest, darray **src)
{
    if (!src)
        return 1;
    if (!darray_cat(dest, *src))
        return 0;
    if (*src != dest)
        darray_free(src);
    return 1;
}

/*
 * Build the message lines of the format into a new error_info.  The
 * current line is ended at each newline, before the lines of an array,
 * and at the end of the format.
 */
void derror(const char *format, ...)
{
    /* The new list is built apart: "%a" may name error_info itself,
     * which is released only once its lines have been copied. */
    darray *lines_out = nullptr;
    if (!darray_new(&lines_out))
        return;
    std::string line;
    auto end_line = [&line, lines_out](bool newline) {
        if (newline)
            line.push_back('\n');
        darray_add(lines_out, line.c_str());
        line.clear();
    };
    va_list ap;
    va_start(ap, format);
    for (const char *p = format ? format : ""; *p; p++) {
        if (*p == '\n') {
            end_line(true);
            continue;
        }
        if (*p != '%') {
            line.push_back(*p);
            continue;
        }
        if (!p[1])
            break; /* a lone "%" at the end is dropped */
        switch (*++p) {
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (s)
                line += s;
            break;
        }
        case 'd':
            line += std::to_string(va_arg(ap, int));
            break;
        case 'a': {
            darray *lines = va_arg(ap, darray *);
            if (!line.empty())
                end_line(true);
            darray_cat(lines_out, lines);
            break;
        }
        case 'm': {
            darray **holder = va_arg(ap, darray **);
            if (!line.empty())
                end_line(true);
            darray_move(lines_out, holder);
            break;
        }
        default:
            break; /* "%" and its character are dropped */
        }
    }
    va_end(ap);
    end_line(true);
    darray_free(&error_info);
    error_info = lines_out;
}
