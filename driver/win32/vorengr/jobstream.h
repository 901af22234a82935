// The card job stream: the job records of one card, carried in encrypted
// packets that go to the spooler with WritePrinter at the end of each card.
// Every offset and size here is read by the printer's firmware.
#pragma once

#include <windows.h>
#include <winddi.h>

#include "pdev.h"
#include "store.h"

// Packet framing as the job stream fills it.
#define JOB_MAGIC_QG 0x6751u  // record packets
#define JOB_MAGIC_QS 0x7351u  // start packets
#define JOB_MAGIC_QA 0x6151u  // key packets
#define JOB_CHANNEL 1u
#define JOB_TRAILER 0x5065u
#define JOB_PACKET_HEAD 6
#define JOB_PACKET_TRAILER 2
#define JOB_PACKET_PAYLOAD_MAX 512
#define JOB_LENGTH_MASK 0x0FFFu
#define JOB_PAD_SHIFT 12

// PACKET_BUFFER: the payload of the packet being built, behind its fill count.
typedef struct _PACKET_BUFFER {
  DWORD cbFill;
  BYTE abPayload[1];  // JOB_PACKET_PAYLOAD_MAX bytes and more
} PACKET_BUFFER;
#define PACKET_BUFFER_MIN (sizeof(DWORD) + JOB_PACKET_PAYLOAD_MAX)

// JOB_RECORD_HEADER: u32 type, u32 payload bytes; then the payload.
#define JOB_RECORD_HEADER_BYTES 8

typedef enum _JOB_RECORD_TYPE {
  JR_COPY_START = 0,
  JR_CARD_SETUP = 1,
  JR_TRANSFER_TEMP = 3,
  JR_LAMINATION = 4,
  JR_MAG_HEADER = 9,
  JR_MAG_TRACK = 10,
  JR_PANEL_HEADER = 15,
  JR_PANEL_LINES = 16,
  JR_TRANSFER_RESERVED = 17,
  JR_TRANSFER_SPEED = 18,
  JR_LAMINATION_FINAL = 21,
  JR_DATA_TEXT = 34,
  JR_END_OF_CARD = 99,
} JOB_RECORD_TYPE;

#define JR_CARD_SETUP_BYTES 40
#define JR_TRANSFER_BYTES 10
#define JR_LAMINATION_BYTES 40
#define JR_MAG_HEADER_BYTES 24
#define JR_PANEL_HEADER_BYTES 22
#define JR_PANEL_LINES_HEAD 12  // the record before its coded bytes
#define JR_END_OF_CARD_BYTES 6

// A panel whose line records total this much still shares the packet of its header.
#define JOB_PANEL_FIRST_PACKET_LINES (JOB_PACKET_PAYLOAD_MAX - JOB_RECORD_HEADER_BYTES - JR_PANEL_HEADER_BYTES)

// Packets. JobBeginPackets empties the buffer (FALSE with ERROR_INVALID_DATA
// when it is missing or smaller than PACKET_BUFFER_MIN). JobAppendBytes
// sends a packet whenever the buffer reaches 512 bytes. JobFlushPacket sends
// what the buffer holds, as a start packet (Qs) when bStart, else Qg; an
// empty buffer sends nothing, or with bStart a start packet with no body.
// The buffer is empty afterwards whatever the outcome.
BOOL JobBeginPackets(CARD_PDEV *pdev);
BOOL JobAppendBytes(CARD_PDEV *pdev, const void *pv, DWORD cb, DWORD *pcbWritten);
BOOL JobFlushPacket(CARD_PDEV *pdev, BOOL bStart);
// One packet in three writes: the 6-byte head, cbBody bytes, the trailer.
BOOL JobWritePacket(CARD_PDEV *pdev, WORD wMagic, WORD wLength, const BYTE *pbBody, DWORD cbBody);

// The card (DrvSendPage): every copy, then the closing key packet. TRUE also
// for the front page of a two-sided card, which waits for its back.
BOOL JobWriteCard(SURFOBJ *pso);

// Steps of a copy; iSide 0 front, 1 back.
BOOL JobWriteSidePanels(CARD_PDEV *pdev, LONG iSide);
BOOL JobWritePanel(CARD_PDEV *pdev, STORE_DESCRIPTOR *pStore, LONG iSide, LONG iIndex);
BOOL JobWriteHPanel(CARD_PDEV *pdev, LONG iSide);
BOOL JobWriteOverlayPanel(CARD_PDEV *pdev, LONG iSide);
BOOL JobWriteTransfer(CARD_PDEV *pdev, LONG iSide);
BOOL JobWriteLamination(CARD_PDEV *pdev, BOOL bStart);
BOOL JobWriteMagnetic(CARD_PDEV *pdev);
BOOL JobSideWantsOverlay(const CARD_PDEV *pdev, LONG iSide);
BOOL JobLaminatedSide(const CARD_PDEV *pdev, LONG iSide);
// Printing is disabled (ribbon code 0, no panel or transfer record).
BOOL JobPrintingDisabled(const CARD_PDEV *pdev);

// Where JobReadLineRecord is in a store between calls; zeroed (and the
// store rewound) before the first record.
typedef struct _JOB_LINE_CURSOR {
  const BYTE *pb;   // next byte of the current chunk
  DWORD cbLeft;     // bytes left in it
} JOB_LINE_CURSOR;

// Up to cb bytes of a store from the cursor on, a chunk at a time; returns
// how many were read (fewer only at the store's end).
DWORD JobReadStoreBytes(STORE_DESCRIPTOR *pStore, JOB_LINE_CURSOR *pCursor, BYTE *pb, DWORD cb);

// Reads the next stored line record (lead 0xA2 or 0xA4, repeat byte, coded
// data of exactly 768 dots) into pbLine (cbLine bytes) and sets *pcbRecord
// to its length, 0 at the end of the store. FALSE with ERROR_INVALID_DATA
// for a bad or cut record.
BOOL JobReadLineRecord(STORE_DESCRIPTOR *pStore, JOB_LINE_CURSOR *pCursor, BYTE *pbLine, DWORD cbLine,
                       DWORD *pcbRecord);

// Record helpers of the job stream's files. JobAppend takes cb 0 as nothing
// to do; the others append what their names say.
BOOL JobAppend(CARD_PDEV *pdev, const void *pv, DWORD cb);
BOOL JobAppendZeros(CARD_PDEV *pdev, DWORD cb);
BOOL JobAppendRecordHeader(CARD_PDEV *pdev, DWORD dwType, DWORD cbLength);
// JR_CARD_SETUP and JR_TRANSFER_TEMP.
BOOL JobWriteSetup(CARD_PDEV *pdev);
