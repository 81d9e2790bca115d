// The acyclic parameter channel of a module: ParID accesses that do not fit
// into the 6 bytes of the cyclic slot go as one request message of up to 252
// data bytes and one response: through the node's mailbox for simulated and
// drive-over-I/O nodes, through the POWERLINK stack's acyclic channel for
// POWERLINK drives. This unit sends, matches responses by their sequence
// byte, times out and retries, in a blocking form (idle task, basis
// initialisation) and a polling form (cyclic command machines).
//
// The caller writes the request data behind the ParID of the module's
// request message (acyc_request_data) before the call and reads the answer
// data behind the answer ParID of the response (acyc_response_data).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_ACYC_SEND_READ = 32200;     // plAcycWrite failed (read)
inline constexpr uint16_t ncERR_ACYC_SEND_WRITE = 32201;    // plAcycWrite failed (write)
inline constexpr uint16_t ncERR_ACYC_RECV_READ = 32202;     // plAcycRead failed (read)
inline constexpr uint16_t ncERR_ACYC_RECV_WRITE = 32203;    // plAcycRead failed (write)
inline constexpr uint16_t ncERR_ACYC_TIMEOUT_READ = 32204;  // no answer to a read
inline constexpr uint16_t ncERR_ACYC_TIMEOUT_WRITE = 32205;  // no answer to a write
inline constexpr uint16_t ncERR_ACYC_BC_SEND_READ = 32217;   // broadcast channel, read
inline constexpr uint16_t ncERR_ACYC_BC_SEND_WRITE = 32218;  // broadcast channel, write

inline constexpr uint16_t ncACYC_FOREIGN_READ = 2;  // a read on another module's handle
inline constexpr uint16_t ncACYC_ERROR_ANSWER = 0xFFFF;
inline constexpr uint32_t ncACYC_PLK_TICK_US = 10000;  // POWERLINK time-outs count 10 ms ticks

// Where the caller puts the request data and finds the answer data.
uint8_t* acyc_request_data(NcModRecord* module);
const uint8_t* acyc_response_data(const NcModRecord* module);

// Sends the module's request message: 0 sent, 1 a request is still
// outstanding (nothing sent), 2 a read on a handle other than the module's
// own (nothing sent), else the transport's result.
uint16_t nc_net_AcycWrite(NcModRecord* module, uint32_t handle, uint8_t requester,
                          uint8_t channel);
// Reads a response: 0 read (it answers the request only when its sequence
// byte is the request's), else the transport's result (20917 nothing yet).
uint16_t nc_net_AcycRead(NcModRecord* module, uint8_t channel);

// Starts a request of `data_length` bytes: 0 sent, 1 failed with `error`
// {ParID, 32200/32201 (32217/32218 on the broadcast channel), result}; more
// than 252 data bytes are refused that way with result 20901.
uint16_t acyc_requ(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                   uint16_t data_length, uint32_t handle, uint8_t requester, uint8_t channel);

// Waits for the answer, giving the processor away between the checks, and
// retries up to `max_retries` times after a time-out: 0 answered, 1 failed
// with `error` (transport error, time-out or the drive's error answer).
uint16_t acyc_wait_resp_execute(NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                                uint8_t kind, uint16_t response_length, uint8_t channel,
                                uint8_t max_retries);
// The same, releasing the channel lock and the trace suppression at the end.
uint16_t acyc_wait_resp(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                        uint16_t response_length, uint8_t channel, uint8_t max_retries);
// Takes the channel lock (waiting for it), sends and waits: 0 answered, 1
// failed with `error`.
uint16_t acyc_requ_wait_resp(NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                             uint8_t kind, uint16_t data_length, uint16_t response_length,
                             uint8_t requester, uint8_t channel, uint8_t max_retries);

// One check per cycle of a cyclic command machine: 1 still waiting; 0
// finished (answered, error answer, transport error or time-out; `error`
// tells which), the channel lock and trace suppression then released.
uint16_t acyc_resp(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
                   uint16_t response_length, uint8_t channel);

// The multi-channel form: one request per channel of the module outstanding
// at the same time (the parallel download to the channels of one module).
// The caller writes the ParID and data into the channel's message
// (NcModRecord::acyc_multi[channel].message, ParID at byte 2, data from byte
// 4). Request: 0 sent (the channel outstanding), 1 failed with `error`
// {ParID, 32200/32201, result}.
uint16_t nc_net_AcycMultiRequ(NcModRecord* module, NcErrRecord* error, uint8_t kind,
                              uint16_t data_length, uint8_t requester, uint8_t channel);
// Reads one response while multi-channel requests are outstanding: 0 read
// (or nothing outstanding), else the transport's result. A response answers
// the channel it names (flags bits 4-7) when its sequence byte is that
// channel's request's.
uint16_t nc_net_AcycMultiRead(NcModRecord* module, uint8_t channel);
// One check per cycle: 1 while the channel's request is outstanding and its
// time-out has not run out; else 0: answered (an error answer fills `error`)
// or timed out ({ParID, 32204/32205, time-out in µs}, answer ParID 0).
uint16_t nc_net_AcycMultiResp(NcModRecord* module, NcErrRecord* error, uint8_t kind,
                              uint8_t channel);

}  // namespace man
