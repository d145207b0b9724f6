-- A sample payroll for duxam-run, loaded into a database made by
-- `duxam-run --init`. Two periods of January 2026:
--
--   2026-01-M   monthly payroll type M, 1 to 31 January, at most 30 days:
--               day-count mode (MSP:TpCalcInt "D" for M), cut-off 30 January
--   2026-01-Q2  fortnightly payroll type Q, 16 to 31 January, at most 15
--               days: normal mode (MSP:TpCalcInt "N" for Q)
--
-- The loans cover both year bases ("J" and 360 days), due and not-due
-- loans, the gates of interest (modality, blank interest code) and of the
-- charge (minimum amount, balance), the deduction, and a charge code cut to
-- four characters when posted. The rows each period posts are worked out by
-- hand in tests/batch/sample_run_test.cpp.

INSERT INTO TNM (Tipo_Nomina, Divisor, Factor, Max_Dias) VALUES
  ('M', 1, 1, 30),
  ('Q', 1, 2, 15);

INSERT INTO CPR (Periodo, Tipo_Nomina, F_Ini, F_Fin) VALUES
  ('2026-01-M',  'M', '2026-01-01', '2026-01-31'),
  ('2026-01-Q2', 'Q', '2026-01-16', '2026-01-31');

INSERT INTO CMP (Codigo, Cpt_Int, Descuento, Cpt_Adic, Monto_Min) VALUES
  ('PER', 'INTP', 0,     'SEGP',       5000),  -- personal loans
  ('VIV', 'INTV', 25.25, 'SEGUROVIDA', 0),     -- housing loans: posted as SEGU
  ('ESC', '',     0,     'COMI',       1000);  -- school loans: charge only

INSERT INTO VSV (Nombre, Tipo_Nomina, Valor) VALUES
  ('MSP:TpCalcInt', 'M', 'D'),
  ('MSP:TpCalcInt', 'Q', 'N'),
  ('MSPDEBUGINT',   '',  '0');

INSERT INTO MSP (Prestamo, Empleado, Codigo, Tipo_Nomina, F_Prestamo, Valor, Modalidad, Tasa_I, Per_I, F_Ult_Int, Tasa_A, Base) VALUES
  -- Monthly, day-count mode.
  ('M-01', 'E-101', 'PER', 'M', '2025-06-01', 10000, 'A', 12, 30, '2025-12-31', 0,   ''),
  ('M-02', 'E-102', 'PER', 'M', '2025-06-01', 10000, 'A', 12, 30, '2025-12-31', 0,   'J'),
  ('M-03', 'E-103', 'PER', 'M', '2025-06-01', 10000, 'A', 12, 30, '2026-01-15', 0,   ''),
  ('M-04', 'E-104', 'PER', 'M', '2025-12-01', 5000,  'A', 12, 0,  NULL,         0,   ''),
  ('M-05', 'E-105', 'VIV', 'M', '2025-01-15', 20000, 'V', 12, 30, '2025-12-30', 0.5, ''),
  ('M-06', 'E-106', 'PER', 'M', '2025-06-01', 10000, 'a', 12, 30, '2025-12-31', 3,   ''),
  ('M-07', 'E-107', 'PER', 'M', '2025-06-01', 5000,  'X', 12, 30, '2025-12-31', 3,   ''),
  ('M-08', 'E-108', 'PER', 'M', '2025-06-01', 10000, 'A', 12, 30, '2025-12-31', 3,   ''),
  ('M-09', 'E-109', 'ESC', 'M', '2025-08-20', 2000,  'A', 12, 30, '2025-12-31', 1.5, ''),
  ('M-10', 'E-110', 'PER', 'M', '2025-06-01', 40000, 'A', 10, 30, '2026-01-01', 0,   'J'),
  ('M-11', 'E-111', 'PER', 'M', '2025-06-01', 20000, 'V', 12, 60, '2025-11-30', 1,   'J'),
  ('M-12', 'E-112', 'PER', 'M', '2025-06-01', 6000,  'A', 12, 0,  '2026-01-10', 2,   ''),
  ('M-13', 'E-113', 'PER', 'M', '2025-06-01', 15000, 'A', 15, 90, '2025-10-31', 0,   ''),
  -- Fortnightly, normal mode.
  ('Q-01', 'E-201', 'PER', 'Q', '2025-06-01', 10000, 'A', 12, 0,  NULL,         3,   ''),
  ('Q-02', 'E-202', 'PER', 'Q', '2025-06-01', 10000, 'A', 12, 0,  NULL,         0,   'J'),
  ('Q-03', 'E-203', 'VIV', 'Q', '2025-06-01', 12000, 'V', 12, 0,  NULL,         0,   'j'),
  ('Q-04', 'E-204', 'PER', 'Q', '2025-06-01', 1000,  'A', 12, 0,  NULL,         0,   ''),
  ('Q-05', 'E-205', 'VIV', 'Q', '2025-06-01', 1000,  'V', 12, 0,  NULL,         2,   ''),
  ('Q-06', 'E-206', 'ESC', 'Q', '2025-06-01', 1000,  'A', 12, 0,  NULL,         1,   ''),
  ('Q-07', 'E-207', 'PER', 'Q', '2025-06-01', 8000,  'A', 24, 0,  NULL,         1.5, ''),
  ('Q-08', 'E-208', 'PER', 'Q', '2025-06-01', 8000,  'A', 10, 0,  NULL,         0,   'J'),
  ('Q-09', 'E-209', 'PER', 'Q', '2025-06-01', 6000,  'v', 12, 0,  NULL,         1,   ''),
  ('Q-10', 'E-210', 'VIV', 'Q', '2025-06-01', 4000,  'A', 20, 0,  NULL,         0,   'J');

INSERT INTO SLDMSP (Prestamo, Codigo, Saldo) VALUES
  ('M-01', 'PER', 10000),
  ('M-02', 'PER', 10000),
  ('M-03', 'PER', 10000),
  ('M-04', 'PER', 5000),
  ('M-05', 'VIV', 965.70),
  ('M-06', 'PER', 8000),
  ('M-07', 'PER', 4000),
  ('M-08', 'PER', 0),
  ('M-09', 'ESC', 1500),
  ('M-10', 'PER', 36500),
  ('M-11', 'PER', 20000),
  ('M-12', 'PER', 3000),
  ('M-13', 'PER', 12000),
  ('Q-01', 'PER', 10000.40),
  ('Q-02', 'PER', 10000),
  ('Q-03', 'VIV', 10250.60),
  ('Q-04', 'PER', 70),
  ('Q-05', 'VIV', 20),
  ('Q-06', 'ESC', 800),
  ('Q-07', 'PER', 3000),
  ('Q-08', 'PER', 7300),
  ('Q-09', 'PER', 100),
  ('Q-10', 'VIV', 3675.25);
