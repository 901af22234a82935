// The maintenance pages: ribbon, film and laminator sensor calibration and the
// cleaning cycle. Each sends one stored command packet as a RAW job.
#pragma once

#include <afxdlgs.h>

#include "picture_renderer.h"

class CDlgCalibrateRibbon : public CPropertyPage {
 public:
  CDlgCalibrateRibbon(LPCTSTR printerName, UINT templateId);
  ~CDlgCalibrateRibbon() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  // Sends the page's packet; FALSE when it is not in the resources or the job failed.
  virtual BOOL Calibrate();
  virtual void OnHelpPage();

 protected:
  void OnCalibrate();
  // The packet resource and help topic of the page.
  virtual UINT PacketId() const;
  virtual int HelpId() const;
  // The instructions when the localisation has none.
  virtual UINT InstructionsId() const;

  CString m_strPrinterName;

  DECLARE_MESSAGE_MAP()
};

class CDlgCalibrateFilm : public CDlgCalibrateRibbon {
 public:
  explicit CDlgCalibrateFilm(LPCTSTR printerName);
  ~CDlgCalibrateFilm() override;

 protected:
  UINT PacketId() const override;
  int HelpId() const override;
  UINT InstructionsId() const override;
};

class CDlgCalibrateLam : public CDlgCalibrateRibbon {
 public:
  explicit CDlgCalibrateLam(LPCTSTR printerName);
  ~CDlgCalibrateLam() override;

 protected:
  UINT PacketId() const override;
  int HelpId() const override;
  UINT InstructionsId() const override;
};

class CDlgClean : public CPropertyPage {
 public:
  explicit CDlgClean(LPCTSTR printerName);
  ~CDlgClean() override;

  BOOL OnInitDialog() override;
  virtual BOOL Calibrate();

 protected:
  void OnClean();
  void OnHelpPage();
  // The default erase, then the cleaning-card picture where the hidden placeholder is.
  BOOL OnEraseBkgnd(CDC *pDC);

  CString m_strPrinterName;
  CPictureRenderer m_picture;

  DECLARE_MESSAGE_MAP()
};

// Sends packet resource `packetId` of type "BINARY" to the printer as a RAW job.
BOOL SendMaintenancePacket(LPCTSTR printerName, UINT packetId);
