-- Code tables of the HR database. history starts as the empty text and is
-- NOT NULL, so appending an entry with CONCAT never meets NULL and no entry
-- is lost.
CREATE DATABASE IF NOT EXISTS zuvohr CHARACTER SET utf8mb4;
USE zuvohr;

CREATE TABLE IF NOT EXISTS hr_common_code (
  hr_code_id            VARCHAR(50)  NOT NULL,
  hr_code_id_name       VARCHAR(50)  NULL,
  hr_code_value_length  INT          NULL,
  hr_code_value_ab      VARCHAR(1)   NULL,
  hr_admin_yn           VARCHAR(1)   NOT NULL DEFAULT 'N',
  hr_use_yn             VARCHAR(1)   NOT NULL DEFAULT 'Y',
  hr_memo               VARCHAR(200) NULL,
  hr_mpst_code          VARCHAR(10)  NULL,
  hr_p_day              DATETIME     NULL,
  mpst_code             VARCHAR(10)  NULL,
  p_day                 DATETIME     NULL,
  history               LONGTEXT     NOT NULL DEFAULT '',
  chk_svr               VARCHAR(10)  NULL,
  PRIMARY KEY (hr_code_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS hr_common_code_value (
  hr_code_id            VARCHAR(50)  NOT NULL,
  hr_code_value         VARCHAR(50)  NOT NULL,
  hr_code_value_name    VARCHAR(50)  NULL,
  hr_sort_seq           INT          NULL,
  hr_use_yn             VARCHAR(1)   NOT NULL DEFAULT 'Y',
  hr_memo               VARCHAR(200) NULL,
  hr_mpst_code          VARCHAR(10)  NULL,
  hr_p_day              DATETIME     NULL,
  mpst_code             VARCHAR(10)  NULL,
  p_day                 DATETIME     NULL,
  history               LONGTEXT     NOT NULL DEFAULT '',
  chk_svr               VARCHAR(10)  NULL,
  PRIMARY KEY (hr_code_id, hr_code_value)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS hr_members (
  hr_m_code             VARCHAR(10)  NOT NULL,
  hr_m_name             VARCHAR(50)  NULL,
  PRIMARY KEY (hr_m_code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
