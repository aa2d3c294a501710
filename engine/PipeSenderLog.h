// The sender log of the pipe clients: where the senders write what they
// refused, and the check that refuses a text longer than its field.
#ifndef BRINDLEWOX_ENGINE_PIPESENDERLOG_H
#define BRINDLEWOX_ENGINE_PIPESENDERLOG_H

#include "foundation/Base.h"
#include "foundation/String.h"
#include "engine/IpcRecords.h"

// Every sender refuses a text longer than its field (the field's length
// less one): nothing is sent, the refusal is written to the sender log, and
// the sender returns its failure (false, 0 or kPipeFailed). Cut, a path
// would name another file and a password be another key.
//
// The senders also log a server end they refused: for the service's pipes
// once, until the service serves them again; for the second start's USER
// pipe, why the program runs on its own.
//
// Where the senders write such lines, one line a call: the program's log.
// While none is set (null, the default) the last few lines are kept, and
// written as soon as one is: a second start weighs the USER pipe before its
// log exists.
void SetPipeSenderLog(void (*log)(const char* line));

// Writes one line to the sender log (or keeps it while there is none).
void WritePipeSenderLog(const char* line);

// True when the text fits its field; else the refusal is logged, naming the
// field (fieldName) and what the request was about (about, cut at 300
// characters; never a password).
template <size_t N>
bool SenderTextFits(const char (&field)[N], const char* text, const char* fieldName,
                    const char* about)
{
    if (IpcTextFits(field, text))
        return true;
    CString line;
    line.Format("Not sent to the service: the %s is longer than %u characters (%.300s)\r\n\r\n",
                fieldName, static_cast<unsigned>(N - 1), about ? about : "");
    WritePipeSenderLog(line);
    return false;
}

#endif
