#pragma once
/* Timing, retry and addressing constants of the DDC/CI wire layer, in one place. */

#define CDDC_SEND_WAIT_US 10000u         /* before each of the two sends of a message */
#define CDDC_RETRY_WAIT_US 50000u        /* before every read attempt after the first */
#define CDDC_DEFAULT_READ_WAIT_US 50000u /* request to reply, until a read passes another */
#define CDDC_REPLY_LENGTH 12u            /* bytes read for a Get VCP Feature reply (11 used) */
#define CDDC_MAX_DISPLAYS 8              /* displays listed, and endpoints kept */

#define CDDC_CHIP_ADDRESS 0x37u          /* DDC/CI's 7-bit I2C address */
#define CDDC_CHIP_ADDRESS_MCDP29XX 0xB7u /* the same behind an MCDP29xx converter */
#define CDDC_DATA_ADDRESS 0x51u          /* the host's source address, sent as the sub-address */
#define CDDC_DATA_ADDRESS_F4 0x50u       /* the sub-address for VCP code 0xF4 */
#define CDDC_DISPLAY_ADDRESS 0x6Eu       /* the display's write address: seeds request checksums */
#define CDDC_REPLY_SEED 0x50u            /* seeds reply checksums */
