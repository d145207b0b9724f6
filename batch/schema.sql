-- The payroll database of duxam-run: one table per record of the data
-- library, columns named after the record's fields.
--
-- Dates are ISO text (YYYY-MM-DD) or NULL for no date. Texts are stored as
-- they go into the records: the program checks that each fits its field's
-- room with its zero byte. Key columns that are not record fields of the
-- module (Tipo_Nomina, MSP.Codigo, Periodo) are the data library's own.

-- TNM: payroll types.
CREATE TABLE TNM (
  Tipo_Nomina TEXT PRIMARY KEY NOT NULL,
  Divisor     REAL NOT NULL,             -- divisor of the additional charge
  Factor      REAL NOT NULL,             -- multiplier of the additional charge
  Max_Dias    REAL NOT NULL              -- most days counted in one period
);

-- CPR: payroll periods, each of one payroll type.
CREATE TABLE CPR (
  Periodo     TEXT PRIMARY KEY NOT NULL,
  Tipo_Nomina TEXT NOT NULL REFERENCES TNM (Tipo_Nomina),
  F_Ini       TEXT,                      -- first day of the period
  F_Fin       TEXT                       -- last day of the period
);

-- CMP: loan concepts.
CREATE TABLE CMP (
  Codigo      TEXT PRIMARY KEY NOT NULL, -- concept code, also the balance's key
  Cpt_Int     TEXT NOT NULL DEFAULT '',  -- code the interest is posted under
  Descuento   REAL NOT NULL DEFAULT 0,   -- taken off the balance before interest
  Cpt_Adic    TEXT NOT NULL DEFAULT '',  -- code the additional charge is posted under
  Monto_Min   REAL NOT NULL DEFAULT 0    -- loan amount the charge requires
);

-- MSP: loans, each of one employee, loan concept and payroll type.
CREATE TABLE MSP (
  Prestamo    TEXT PRIMARY KEY NOT NULL, -- loan number
  Empleado    TEXT NOT NULL,             -- employee code
  Codigo      TEXT NOT NULL REFERENCES CMP (Codigo),
  Tipo_Nomina TEXT NOT NULL REFERENCES TNM (Tipo_Nomina),
  F_Prestamo  TEXT,                      -- loan date
  Valor       REAL NOT NULL DEFAULT 0,   -- loan amount
  Modalidad   TEXT NOT NULL DEFAULT '',  -- interest modality: "A" and "V" earn interest
  Tasa_I      REAL NOT NULL DEFAULT 0,   -- interest rate, percent a year
  Per_I       INTEGER NOT NULL DEFAULT 0,-- interest period in days
  F_Ult_Int   TEXT,                      -- date interest was last generated up to
  Tasa_A      REAL NOT NULL DEFAULT 0,   -- additional-charge rate, percent
  Base        TEXT NOT NULL DEFAULT ''   -- year basis: "J" actual year, else 360 days
);
CREATE INDEX MSP_Tipo_Nomina ON MSP (Tipo_Nomina, Prestamo);

-- SLDMSP: the outstanding balance of each loan, by loan number and concept
-- code, as the balance service answers it. A loan without a row here is an
-- input error, not a balance of 0.
CREATE TABLE SLDMSP (
  Prestamo    TEXT NOT NULL,
  Codigo      TEXT NOT NULL,
  Saldo       REAL NOT NULL,
  PRIMARY KEY (Prestamo, Codigo)
);

-- VSV: system variables, as the variable service answers them. A row with
-- an empty Tipo_Nomina holds for every payroll type; one naming the run's
-- payroll type overrides it. A variable without a row, or with a NULL value,
-- gives the caller's default.
CREATE TABLE VSV (
  Nombre      TEXT NOT NULL,
  Tipo_Nomina TEXT NOT NULL DEFAULT '',
  Valor       TEXT,
  PRIMARY KEY (Nombre, Tipo_Nomina)
);

-- TAB_N: the rows each run posted, by period and loan; Fila is the row's
-- place among the loan's rows (1 first). A run of a period replaces that
-- period's rows.
CREATE TABLE TAB_N (
  Periodo     TEXT NOT NULL,
  Prestamo    TEXT NOT NULL,
  Fila        INTEGER NOT NULL,
  Concepto    TEXT NOT NULL,
  Valor       REAL NOT NULL,
  PRIMARY KEY (Periodo, Prestamo, Fila)
) WITHOUT ROWID;
