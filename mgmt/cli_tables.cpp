/* The client's session, sent-queue and active tables. */
#include "mgmt/cli_tables.h"

#include <cstdlib>
#include <cstring>

#include "common/common.h"

// Keeps the client's commands, sessions and replies in three sorted pointer arrays that share one
// set of template helpers. A lookup is a binary search, and on a miss its position goes straight
// to the insertion, so the order holds without sorting and a key occurs once. Making a record for
// a known key returns the present one. Removal frees the record and closes the gap; removing an
// active reply also removes its command's sent-queue entry. Positions hold only until the next
// insertion or removal, record pointers until their own record is removed.
int outstanding_ksp_commands = 0;

namespace {

/* A count, an array of record pointers sorted by key, and its capacity. */
template <typename R>
struct table {
    int count = 0;
    int capacity = 0;
    // Slots 0 to count - 1 hold records in rising key order; slots past them may be stale or unset
    // and must not be read.
    R **entries = nullptr;
};

table<ks_sentq> sentq;
table<ks_session> sessions;
table<ks_active> active;

uint16_t key_of(const ks_sentq *r) { return r->cli_ident; }
uint16_t key_of(const ks_session *r) { return r->cli_ident; }
uint16_t key_of(const ks_active *r) { return r->srv_ident; }

bool tracing(int bit)
{
    return (debug & bit) && debug_file;
}

/*
 * Binary search over positions 1..count.  A miss leaves in *position the
 * place where the key would keep the order; an empty table gives -1.
 */
template <typename R>
int find(const table<R> &t, uint16_t key, int *position, const char *name, const char *entry_line)
{
    if (tracing(KS_TRACE_TABLE_DUMP)) {
        fputs("| Table: \n", debug_file);
        for (int i = 0; i < t.count; i++)
            fprintf(debug_file, entry_line, i + 1, key_of(t.entries[i]));
        fputs("------------\n", debug_file);
    }
    if (tracing(KS_TRACE_TABLES))
        fprintf(debug_file, "| Looking for client %s %d\n", name, key);
    if (t.count == 0) {
        *position = -1;
        return 0;
    }
    // Positions count from 1 here, so the record of mid is entries[mid - 1]. With keys 10, 20, 30
    // and key 25, mid 2 gives 20 and lo becomes 3; then lo equals hi, 25 is below 30, and the
    // insertion index is 2.
    int lo = 1, hi = t.count;
    for (;;) {
        int mid = (lo + hi) / 2;
        const R *r = t.entries[mid - 1];
        if (tracing(KS_TRACE_TABLE_DUMP))
            fprintf(debug_file, "|Position %d\t--> (%02x,%02x)\n", mid - 1, r->command, r->subcommand);
        uint16_t k = key_of(r);
        if (key == k) {
            *position = mid - 1;
            return 1;
        }
        if (lo == hi) {
            *position = key < k ? mid - 1 : mid;
            return 0;
        }
        // With two records left mid equals lo, and hi = mid - 1 would fall below lo. A smaller key
        // belongs at this very index, so the search ends here.
        if (lo == mid && key < k) {
            *position = mid - 1;
            return 0;
        }
        if (key > k)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
}

/* A new zeroed record at `position`; the array grows by 50 when full. */
template <typename R>
R *insert_at(table<R> &t, int position)
{
    // Room for one more pointer is made before anything moves: the 1st record takes the capacity
    // from 0 to 50, the 51st to 100.
    if (t.count == t.capacity) {
        int grown = t.capacity + KS_TABLE_GROWTH;
        R **e = static_cast<R **>(t.entries ? realloc(t.entries, sizeof(R *) * grown)
                                            : calloc(grown, sizeof(R *)));
        // The old array stays valid when realloc fails, so the table is updated only once the new
        // pointer is known to be good.
        if (!e)
            return nullptr;
        t.entries = e;
        t.capacity = grown;
    }
    R *r = static_cast<R *>(calloc(1, sizeof(R)));
    if (!r)
        return nullptr;
    // Shifts the tail up one slot: with 3 records and position 1, two pointers move to slots 2 and
    // 3. At position == count nothing moves.
    memmove(t.entries + position + 1, t.entries + position,
            sizeof(R *) * static_cast<size_t>(t.count - position));
    t.entries[position] = r;
    t.count++;
    return r;
}

/* Close the gap at `position`. */
template <typename R>
void remove_at(table<R> &t, int position)
{
    // Only pointers move, so the caller has to free the record first. The capacity stays for later
    // insertions.
    memmove(t.entries + position, t.entries + position + 1,
            sizeof(R *) * static_cast<size_t>(t.count - position - 1));
    t.count--;
}

const char separator[] = "-----------------------------------------------\n";

/* A table on the message stream: its count, then its lines between separators. */
template <typename R, typename F>
void dump(const table<R> &t, const char *title, const char *heading, F line)
{
    FILE *out = ks_messages();
    fprintf(out, title, t.count);
    if (!t.count)
        return;
    fputs(separator, out);
    if (heading) {
        fputs(heading, out);
        fputs(separator, out);
    }
    for (int i = 0; i < t.count; i++)
        line(out, i, t.entries[i]);
    fputs(separator, out);
}

} // namespace

int cli_find_sentq(uint16_t key, int *position)
{
    return find(sentq, key, position, "sentq", "|Position %d\t--> %04x\n");
}

int cli_find_session(uint16_t key, int *position)
{
    return find(sessions, key, position, "session", "|Position %d\t--> %04x\n");
}

int cli_find_active(uint16_t key, int *position)
{
    return find(active, key, position, "active", "|Position %d\t--> %d\n");
}

/* The sent-queue entry of a command, made when missing. */
ks_sentq *cli_mk_sentq(uint16_t key)
{
    int pos;
    if (cli_find_sentq(key, &pos))
        return sentq.entries[pos];
    // An empty table reports -1, which becomes index 0. The new record is zeroed, so its key must
    // be set before the next search or the sort order breaks.
    ks_sentq *r = insert_at(sentq, pos < 0 ? 0 : pos);
    if (r)
        r->cli_ident = key;
    return r;
}

/* The session of a command, made with its flags and callback when missing. */
ks_session *cli_mk_session(uint16_t key, uint16_t session_flags, ks_callback callback, void *arg)
{
    int pos;
    // A session already present keeps its own flags, callback and argument; those passed in are
    // ignored.
    if (cli_find_session(key, &pos))
        return sessions.entries[pos];
    ks_session *r = insert_at(sessions, pos < 0 ? 0 : pos);
    if (r) {
        r->cli_ident = key;
        r->session_flags = session_flags;
        r->callback = callback;
        r->callback_arg = arg;
    }
    return r;
}

/* The active record of a reply, made when missing. */
ks_active *cli_mk_active(uint16_t key)
{
    int pos;
    if (cli_find_active(key, &pos))
        return active.entries[pos];
    ks_active *r = insert_at(active, pos < 0 ? 0 : pos);
    if (r)
        r->srv_ident = key;
    return r;
}

int cli_rm_sentq(uint16_t key)
{
    if (tracing(KS_TRACE_TABLES))
        fprintf(debug_file, "| Remove client sentq %d.\n", key);
    int pos;
    if (!cli_find_sentq(key, &pos))
        return 0;
    ks_sentq *r = sentq.entries[pos];
    free(r->data);
    free(r);
    remove_at(sentq, pos);
    return 1;
}

/* A session that asked to be kept goes only when forced. */
int cli_rm_session(uint16_t key, int force)
{
    if (tracing(KS_TRACE_TABLES))
        fprintf(debug_file, "| Remove client session %d.  Force delete = %d\n", key, force);
    int pos;
    if (!cli_find_session(key, &pos))
        return 0;
    ks_session *r = sessions.entries[pos];
    // A kept session still counts as found, so a result of 1 does not prove that it is gone.
    if ((r->session_flags & KS_SESSION_KEEP) && !force)
        return 1;
    free(r);
    remove_at(sessions, pos);
    return 1;
}

/* A reply's record goes with the sent-queue entry of its command. */
int cli_rm_active(uint16_t key)
{
    int pos;
    if (!cli_find_active(key, &pos))
        return 0;
    ks_active *r = active.entries[pos];
    // This needs the command's key from the record, so it comes before the free. It changes the
    // sent queue alone, so pos stays right for the active table.
    cli_rm_sentq(r->cli_ident);
    free_data(r->data);
    free(r);
    remove_at(active, pos);
    return 1;
}

ks_sentq *cli_sentq(uint16_t key)
{
    if (tracing(KS_TRACE_TABLES))
        fprintf(debug_file, "| Find sentq for %d\n", key);
    int pos;
    return cli_find_sentq(key, &pos) ? sentq.entries[pos] : nullptr;
}

ks_session *cli_session(uint16_t key)
{
    if (tracing(KS_TRACE_TABLES))
        fprintf(debug_file, "| Find session for %d\n", key);
    int pos;
    return cli_find_session(key, &pos) ? sessions.entries[pos] : nullptr;
}

ks_active *cli_active_session(uint16_t key)
{
    int pos;
    return cli_find_active(key, &pos) ? active.entries[pos] : nullptr;
}

void print_sentq_table()
{
    dump(sentq, "Sentq table:%d\n", nullptr, [](FILE *out, int i, const ks_sentq *r) {
        fprintf(out, "%d\t%02x\t%02x\t%d\n", i, r->command, r->subcommand, r->cli_ident);
    });
}

void print_session_table()
{
    dump(sessions, "Session table:%d\n", "POS\tCOM\tSUB\tCLI\tSRV\tMAG\n",
         [](FILE *out, int i, const ks_session *r) {
             fprintf(out, "%d\t%02x\t%02x\t%d\t%d\t%p\n", i, r->command, r->subcommand,
                     r->cli_ident, r->srv_ident, r->callback_arg);
         });
}

void print_active_table()
{
    dump(active, "Active table:%d\n", "POS\tCOM\tSUB\tCLI\tSRV\tRCV\tTOT\tMAG\tRTO\tDTO\n",
         [](FILE *out, int i, const ks_active *r) {
             fprintf(out, "%d\t%02x\t%02x\t%d\t%d\t%d\t%d\t%p\t%ld\t%ld\n", i, r->command,
                     r->subcommand, r->cli_ident, r->srv_ident, r->received, r->last_sequence,
                     r->callback_arg, static_cast<long>(r->command_deadline),
                     static_cast<long>(r->done_deadline));
         });
}

int get_sentq_size()
{
    return sentq.count;
}

int get_active_size()
{
    return active.count;
}

ks_sentq *cli_sentq_at(int position)
{
    // A position outside the table gives null, which can end a walk. After a removal the next
    // record sits at that same position.
    return position >= 0 && position < sentq.count ? sentq.entries[position] : nullptr;
}

ks_active *cli_active_at(int position)
{
    return position >= 0 && position < active.count ? active.entries[position] : nullptr;
}

void cli_clear_tables()
{
    while (sentq.count)
        cli_rm_sentq(key_of(sentq.entries[0]));
    // The force argument is needed: a kept session would otherwise stay at slot 0 and the loop
    // would never end.
    while (sessions.count)
        cli_rm_session(key_of(sessions.entries[0]), 1);
    while (active.count)
        cli_rm_active(key_of(active.entries[0]));
}
