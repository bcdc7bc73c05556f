/*
 * SNMP request layer.  Sessions and transport are the SNMP library's; the
 * adapter below gives them the behaviour the probes rely on:
 *
 * - The library is told to make no retries of its own; every expiry comes
 *   back here, and the layer resends the request after its own schedule.
 * - The library's callback only queues what happened and returns 1, so the
 *   library always forgets a finished request.  The queue is run after the
 *   library has returned: only then is the probe callback called, and only
 *   then is a session closed, so the library never touches a session that
 *   is gone.
 */
#include "discovery/snmp_cmds.h"

#include <net-snmp/library/default_store.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <unistd.h>
#include <vector>

#include "common/common.h"
#include "discovery/probe.h"
#include "discovery/settings.h"

namespace {

const char frame_line[] = "+------------------------------------------\n";
const char get_head[] = "| Get the following SNMP Variables from %s:\n";
const char gets_head[] = "| Gets the following SNMP Variables from %s:\n";
const char send_error[] = "| SNMP network send error\n";
const char response_from[] = "| Got SNMP response from :%s\n";
const char timeout_line[] = "| SNMP Timeout has occured\n";
const char vars_from[] = "| Got SNMP Variables from: %s\n";
const char error_on[] = "| SNMP Error has occured on %s: ";
const char other_on[] = "| SNMP Error has occured on %s :";
const char invalid_name[] = "Invalid object identifier: %s\n";

const char *status_name(long status)
{
    switch (status) {
    case 1: return "ERR_TOOBIG\n";
    case 2: return "ERR_NOSUCHNAME\n";
    case 3: return "ERR_BADVALUE\n";
    case 4: return "ERR_READONLY\n";
    case 5: return "ERR_GENERR\n";
    default: return "";
    }
}

bool tracing(int bits)
{
    return (debug & bits) && debug_file;
}

struct snmp_session_state;

/* One outstanding GET: what is needed to send it again and to finish it. */
struct snmp_request_state {
    snmp_session_state *owner;
    netsnmp_pdu *copy;               /* the request as first built, for resends */
    probe_callback_record *record;
    int sends;
    int retries;
    long first_timeout;
};

struct snmp_session_state {
    netsnmp_session *session;
    std::vector<snmp_request_state *> pending;
    bool close_asked;
};

/* What the library reported, waiting for the library to return. */
struct snmp_event {
    snmp_request_state *request;
    int operation;
    netsnmp_pdu *reply;
};

std::map<netsnmp_session *, snmp_session_state *> sessions;
std::deque<snmp_event> events;
int dispatching = 0;                    /* depth of queue runs in progress */
netsnmp_session *closing = nullptr;     /* being closed: its callbacks are ignored */

int adapter_callback(int operation, netsnmp_session *session, int, netsnmp_pdu *pdu, void *magic)
{
    if (!magic || session == closing)
        return 1;
    auto *req = static_cast<snmp_request_state *>(magic);
    if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE)
        events.push_back({req, 1, pdu ? snmp_clone_pdu(pdu) : nullptr});
    else if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT)
        events.push_back({req, 2, nullptr});
    return 1;
}

probe_callback_record *make_record(probe_callback cb, intptr_t a1, intptr_t a2, intptr_t a3,
                                   intptr_t a4)
{
    auto *r = static_cast<probe_callback_record *>(ks_malloc(sizeof(probe_callback_record)));
    *r = probe_callback_record{cb, a1, a2, a3, a4};
    return r;
}

void free_request(snmp_request_state *req)
{
    if (req->copy)
        snmp_free_pdu(req->copy);
    delete req;
}

/* Drop queued events of a request that is going away. */
void forget_events(snmp_request_state *req)
{
    for (auto it = events.begin(); it != events.end();) {
        if (it->request == req) {
            if (it->reply)
                snmp_free_pdu(it->reply);
            it = events.erase(it);
        } else {
            ++it;
        }
    }
}

/* Close a session once; requests still pending on it end without a callback. */
void close_session(snmp_session_state *st)
{
    for (snmp_request_state *req : st->pending) {
        forget_events(req);
        free(req->record);
        free_request(req);
    }
    st->pending.clear();
    closing = st->session;
    snmp_close(st->session);
    closing = nullptr;
    sessions.erase(st->session);
    delete st;
}

/* Send a PDU of the request with the time-out of its next send. */
bool send_copy(snmp_request_state *req, netsnmp_pdu *pdu)
{
    netsnmp_session *s = req->owner->session;
    s->timeout = snmp_retry_interval(req->first_timeout, req->sends + 1);
    s->retries = 0;
    if (!snmp_async_send(s, pdu, adapter_callback, req))
        return false;
    req->sends++;
    return true;
}

/* Send the first GET of a request; false (nothing kept) when it can't be sent. */
bool send_request(snmp_session_state *st, netsnmp_pdu *pdu, probe_callback_record *rec)
{
    auto *req = new snmp_request_state{st, snmp_clone_pdu(pdu), rec, 0, snmp_conf_retries,
                                       snmp_conf_timeout};
    if (!req->copy || !send_copy(req, pdu)) {
        free_request(req);
        return false;
    }
    st->pending.push_back(req);
    return true;
}

/* Resend after an expiry while retries remain; false when the request is over. */
bool resend(snmp_request_state *req)
{
    if (req->sends > req->retries)
        return false;
    netsnmp_pdu *again = snmp_clone_pdu(req->copy);
    if (!again)
        return false;
    if (!send_copy(req, again)) {
        snmp_free_pdu(again);
        return false;
    }
    return true;
}

/* Run what the library reported, now that it has returned. */
void run_events()
{
    dispatching++;
    while (!events.empty()) {
        snmp_event ev = events.front();
        events.pop_front();
        snmp_request_state *req = ev.request;
        if (ev.operation == 2 && resend(req))
            continue;
        snmp_session_state *st = req->owner;
        st->pending.erase(std::remove(st->pending.begin(), st->pending.end(), req),
                          st->pending.end());
        probe_callback_record *rec = req->record;
        int reqid = req->copy ? req->copy->reqid : 0;
        free_request(req);
        int result = snmp_input(ev.operation, st->session, reqid, ev.reply, rec);
        if (ev.reply)
            snmp_free_pdu(ev.reply);
        if (result == 2 || st->close_asked)
            close_session(st);
    }
    /* A session whose follow-up failed from another session's callback. */
    std::vector<snmp_session_state *> asked;
    for (auto &s : sessions)
        if (s.second->close_asked && dispatching == 1)
            asked.push_back(s.second);
    for (snmp_session_state *st : asked)
        close_session(st);
    dispatching--;
}

/* The address a reply came from, as dotted text. */
std::string reply_source(netsnmp_session *session, netsnmp_pdu *pdu)
{
    if (pdu && pdu->transport_data &&
        pdu->transport_data_length >= static_cast<int>(sizeof(struct sockaddr_in))) {
        const auto *sin = static_cast<const struct sockaddr_in *>(pdu->transport_data);
        if (sin->sin_family == AF_INET)
            return inet_ntoa(sin->sin_addr);
    }
    return session && session->peername ? session->peername : "";
}

void trace_request(const char *head, const char *peer, netsnmp_variable_list *list)
{
    if (!tracing(SNMP_TRACE))
        return;
    fputs(frame_line, debug_file);
    fprintf(debug_file, head, peer ? peer : "");
    snmp_print_oids_debug(list);
    fputs(frame_line, debug_file);
}

/*
 * Trace a GET of the list and send it on the session (none: it cannot be
 * sent).  False when it was not sent; the request and its list are freed.
 */
bool send_get(snmp_session_state *st, const char *head, const char *peer,
              netsnmp_variable_list *list, probe_callback_record *rec)
{
    trace_request(head, peer, list);
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    pdu->variables = list;
    if (st && send_request(st, pdu, rec))
        return true;
    snmp_free_pdu(pdu);
    if (tracing(SNMP_SEND_TRACE))
        fputs(send_error, debug_file);
    return false;
}

} // namespace

long snmp_retry_interval(long first, int send)
{
    long t = first;
    for (int retransmission = 4; retransmission <= send - 1; retransmission++) {
        if (t >= 30000000L)
            break;
        t = std::min(t * 2, 30000000L);
    }
    return t;
}

int snmp_add_get_var(netsnmp_variable_list **list, const oid *objid, size_t len)
{
    if (!snmp_varlist_add_variable(list, objid, len, ASN_NULL, nullptr, 0))
        return -1;
    return 0;
}

int snmp_add_get_var_string(netsnmp_variable_list **list, const char *name)
{
    oid objid[MIB_MAX_OID_LEN];
    size_t len = MIB_MAX_OID_LEN;
    if (!mib_read_objid(name, objid, &len)) {
        printf(invalid_name, name ? name : "");
        return -1;
    }
    return snmp_add_get_var(list, objid, len);
}

int snmp_get(const char *host, netsnmp_variable_list *list, probe_callback callback, intptr_t a1,
             intptr_t a2, intptr_t a3, intptr_t a4)
{
    probe_callback_record *rec = make_record(callback, a1, a2, a3, a4);
    netsnmp_session settings;
    /* A per-host configuration file would be looked for at every open. */
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_1;
    settings.community = reinterpret_cast<u_char *>(community_name);
    settings.community_len = strlen(community_name);
    settings.retries = 0;
    settings.timeout = snmp_conf_timeout;
    settings.peername = const_cast<char *>(host);
    settings.callback = adapter_callback;
    settings.callback_magic = nullptr;
    netsnmp_session *s = snmp_open(&settings);
    if (!s) {
        snmp_free_varbind(list);
        free(rec);
        return -1;
    }
    auto *st = new snmp_session_state{s, {}, false};
    sessions[s] = st;

    if (!send_get(st, get_head, host, list, rec)) {
        close_session(st);
        free(rec);
        return -1;
    }
    return 0;
}

int snmp_gets(netsnmp_session *session, netsnmp_variable_list *list, probe_callback callback,
              intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4)
{
    probe_callback_record *rec = make_record(callback, a1, a2, a3, a4);
    auto it = sessions.find(session);
    snmp_session_state *st = it == sessions.end() ? nullptr : it->second;

    if (!send_get(st, gets_head, session ? session->peername : "", list, rec)) {
        callback(-1, session, nullptr, rec);
        /* End the session once: after the callback that is running, if any. */
        if (st) {
            if (dispatching)
                st->close_asked = true;
            else
                close_session(st);
        }
        free(rec);
        return -1;
    }
    return 0;
}

int snmp_input(int operation, netsnmp_session *session, int, netsnmp_pdu *pdu, void *magic)
{
    auto *rec = static_cast<probe_callback_record *>(magic);
    const char *peer = session && session->peername ? session->peername : "";
    if (tracing(SNMP_TRACE | SNMP_SEND_TRACE))
        fprintf(debug_file, response_from, peer);

    int result;
    if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || !pdu) {
        if (tracing(SNMP_TRACE))
            fputs(timeout_line, debug_file);
        rec->callback(-1, session, nullptr, rec);
        free(rec);
        return 2;
    }
    std::string from = reply_source(session, pdu);
    if (pdu->command == SNMP_MSG_RESPONSE && pdu->errstat == SNMP_ERR_NOERROR) {
        if (tracing(SNMP_TRACE)) {
            fputs(frame_line, debug_file);
            fprintf(debug_file, vars_from, from.c_str());
            snmp_print_vars_debug(pdu->variables);
            fputs(frame_line, debug_file);
        }
        result = rec->callback(0, session, pdu->variables, rec);
    } else if (pdu->command == SNMP_MSG_RESPONSE) {
        int status = static_cast<int>(pdu->errstat);
        if (tracing(SNMP_TRACE)) {
            fprintf(debug_file, error_on, from.c_str());
            fputs(status_name(status), debug_file);
        }
        result = rec->callback(status, session, nullptr, rec);
    } else {
        /* Not a GET response: never reported as success. */
        int status = pdu->errstat ? static_cast<int>(pdu->errstat) : SNMP_ERR_GENERR;
        if (tracing(SNMP_TRACE)) {
            fprintf(debug_file, other_on, from.c_str());
            fputs(status_name(status), debug_file);
        }
        result = rec->callback(status, session, nullptr, rec);
    }
    free(rec);
    return result;
}

void snmp_print_oids_debug(netsnmp_variable_list *list)
{
    if (!debug_file)
        return;
    for (netsnmp_variable_list *v = list; v; v = v->next_variable)
        fprintf(debug_file, "| %s\n", sprint_objid(v->name, v->name_length).c_str());
}

void snmp_print_vars_debug(netsnmp_variable_list *list)
{
    if (!debug_file)
        return;
    for (netsnmp_variable_list *v = list; v; v = v->next_variable)
        fprintf(debug_file, "| %s", sprint_variable(v->name, v->name_length, v).c_str());
}

void snmp_print_vars(netsnmp_variable_list *list)
{
    for (netsnmp_variable_list *v = list; v; v = v->next_variable)
        fputs(sprint_variable(v->name, v->name_length, v).c_str(), stdout);
}

int snmp_layer_select_info(int *numfds, fd_set *fds, struct timeval *timeout, int *block)
{
    run_events();
    return snmp_select_info(numfds, fds, timeout, block);
}

void snmp_layer_read(fd_set *fds)
{
    snmp_read(fds);
    run_events();
}

void snmp_layer_timeout(void)
{
    snmp_timeout();
    run_events();
}

int snmp_layer_sessions(void)
{
    return static_cast<int>(sessions.size());
}

int snmp_layer_delivering(void)
{
    return dispatching > 0;
}

void snmp_select(int secs, int usecs)
{
    if (tracing(SNMP_WAIT_TRACE))
        fputs("In snmp select\n", debug_file);
    fd_set fds;
    int numfds, block;
    struct timeval tv;
    for (;;) {
        FD_ZERO(&fds);
        numfds = 0;
        block = 1;
        timerclear(&tv);
        snmp_layer_select_info(&numfds, &fds, &tv, &block);
        if (block || timerisset(&tv))
            break;
        snmp_layer_timeout();
    }
    if (secs != 0 || usecs != 0) {
        struct timeval caller = {secs, usecs};
        if (block || timercmp(&caller, &tv, <))
            tv = caller;
        block = 0;
    }
    if (tracing(SNMP_WAIT_TRACE)) {
        int nextfd = dup(1);
        if (nextfd >= 0)
            close(nextfd);
        if (block)
            fprintf(debug_file, "SNMP_SELECT (blocking) nextfd = %d, outstanding = %d\n", nextfd,
                    outstanding_connections);
        else
            fprintf(debug_file, "SNMP_SELECT (%d,%d) nextfd = %d, outstanding = %d\n",
                    static_cast<int>(tv.tv_sec), static_cast<int>(tv.tv_usec), nextfd,
                    outstanding_connections);
    }
    int r = select(numfds, &fds, nullptr, nullptr, block ? nullptr : &tv);
    if (r > 0)
        snmp_layer_read(&fds);
    else
        snmp_layer_timeout();
    if (tracing(SNMP_WAIT_END_TRACE))
        fputs("out of snmp select\n", debug_file);
}
