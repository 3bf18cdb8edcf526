// The platform's type codes for message fields and attributes.
#pragma once

#include "platform/SupportDefs.h"

// Four-character constants, which GCC and Clang pack with the first character in the highest byte:
// 'BOOL' is 0x424F4F4C. Name and characters can differ, as with B_INT32_TYPE, which is 'LONG', and
// B_INT64_TYPE, which is 'LLNG'.
enum : type_code {
  B_ANY_TYPE = 'ANYT',
  B_BOOL_TYPE = 'BOOL',
  B_CHAR_TYPE = 'CHAR',
  B_DOUBLE_TYPE = 'DBLE',
  B_FLOAT_TYPE = 'FLOT',
  B_INT8_TYPE = 'BYTE',
  B_INT16_TYPE = 'SHRT',
  B_INT32_TYPE = 'LONG',
  B_INT64_TYPE = 'LLNG',
  B_UINT8_TYPE = 'UBYT',
  B_UINT16_TYPE = 'USHT',
  B_UINT32_TYPE = 'ULNG',
  B_UINT64_TYPE = 'ULLG',
  B_MESSAGE_TYPE = 'MSGG',
  B_MIME_STRING_TYPE = 'MIMS',
  B_OFF_T_TYPE = 'OFFT',
  B_POINTER_TYPE = 'PNTR',
  B_POINT_TYPE = 'BPNT',
  B_RAW_TYPE = 'RAWT',
  B_RECT_TYPE = 'RECT',
  B_REF_TYPE = 'RREF',
  B_SIZE_T_TYPE = 'SIZT',
  B_SSIZE_T_TYPE = 'SSZT',
  B_STRING_TYPE = 'CSTR',
  B_TIME_TYPE = 'TIME',
};
